import { useEffect, useState } from "react";
import { debugLog } from "../bridge/debug-log";
import { APP_VERSION } from "../main-view/format";
import { checkForUpdate, updateManifestUrl, type UpdateInfo } from "./manifest";

export interface UpdateCheckState {
  update: UpdateInfo | null;
  isChecking: boolean;
  error: string | null;
}

// Checks the published manifest once per start of the calling view; leaving the view cancels it.
export function useUpdateCheck(fetchImpl?: typeof fetch): UpdateCheckState {
  const [state, setState] = useState<UpdateCheckState>({ update: null, isChecking: true, error: null });

  useEffect(() => {
    // The state starts as "checking"; the check runs once per mount of the view.
    const controller = new AbortController();
    checkForUpdate({
      manifestUrl: updateManifestUrl,
      ownVersion: APP_VERSION,
      userAgent: navigator.userAgent,
      signal: controller.signal,
      fetchImpl,
    }).then(
      (update) => {
        if (!controller.signal.aborted) setState({ update, isChecking: false, error: null });
      },
      (error: unknown) => {
        if (controller.signal.aborted) return;
        const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
        // Nothing is shown: one line in the log says why.
        debugLog("update check failed", { error: message || "更新检查失败" });
        setState({ update: null, isChecking: false, error: message || "更新检查失败" });
      },
    );
    return () => controller.abort();
  }, [fetchImpl]);

  return state;
}
