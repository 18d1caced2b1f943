import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { debugLog } from "../bridge/debug-log";
import { useUpdateCheck, type UpdateCheckState } from "./use-update-check";

vi.mock("../bridge/debug-log", () => ({ debugLog: vi.fn() }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const seen: UpdateCheckState[] = [];
function Probe({ fetchImpl }: { fetchImpl: typeof fetch }) {
  seen.push(useUpdateCheck(fetchImpl));
  return null;
}

async function mount(fetchImpl: typeof fetch) {
  const root = createRoot(document.createElement("div"));
  await act(async () => root.render(<Probe fetchImpl={fetchImpl} />));
  return root;
}

afterEach(() => {
  seen.length = 0;
  vi.mocked(debugLog).mockClear();
});

describe("useUpdateCheck", () => {
  it("records a failure without showing it and logs one line that carries it", async () => {
    const root = await mount(vi.fn(async () => new Response("", { status: 503 })));
    expect(seen.at(-1)).toEqual({ update: null, isChecking: false, error: "更新检查失败：503" });
    expect(vi.mocked(debugLog).mock.calls).toEqual([[expect.any(String), { error: "更新检查失败：503" }]]);
    act(() => root.unmount());
  });

  it("ending the view cancels a request under way without any state change", async () => {
    let signal: AbortSignal | undefined;
    const fetchImpl = vi.fn(
      (_url: RequestInfo | URL, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => {
          signal = init?.signal ?? undefined;
          signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        }),
    );
    const root = await mount(fetchImpl);
    const rendersBefore = seen.length;
    expect(seen.at(-1)).toEqual({ update: null, isChecking: true, error: null });
    act(() => root.unmount());
    await act(async () => undefined);
    expect(signal?.aborted).toBe(true);
    expect(seen.length).toBe(rendersBefore);
    expect(debugLog).not.toHaveBeenCalled();
  });
});
