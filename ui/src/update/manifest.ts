import { compareVersions } from "./compare-versions";

export const DEFAULT_MANIFEST_URL = "https://quellmora.app/latest.json";
export const updateManifestUrl: string = import.meta.env.VITE_UPDATE_MANIFEST_URL || DEFAULT_MANIFEST_URL;

export interface UpdateInfo {
  version: string;
  releaseDate: unknown;
  notes: unknown;
  downloadUrl: string | null;
}

export interface UpdateCheckOptions {
  manifestUrl: string;
  ownVersion: string;
  userAgent: string;
  signal?: AbortSignal;
  fetchImpl?: typeof fetch;
}

// The download address for this platform, resolved against the manifest's address. Only web
// addresses are handed to the system's opener.
export function chooseDownloadUrl(downloads: unknown, manifestUrl: string, userAgent: string): string | null {
  if (!downloads || typeof downloads !== "object") return null;
  const key = userAgent.toLowerCase().includes("windows") ? "windows" : "mac";
  const entry = (downloads as Record<string, unknown>)[key];
  if (typeof entry !== "string" || entry === "") return null;
  const url = new URL(entry, manifestUrl);
  return url.protocol === "https:" || url.protocol === "http:" ? url.href : null;
}

// Fetches the manifest and returns the newer version it describes, or null. Throws with the
// failure's text; the caller keeps it and shows nothing.
export async function checkForUpdate({
  manifestUrl,
  ownVersion,
  userAgent,
  signal,
  fetchImpl = fetch,
}: UpdateCheckOptions): Promise<UpdateInfo | null> {
  const response = await fetchImpl(manifestUrl, { method: "GET", cache: "no-store", signal });
  if (response.status < 200 || response.status > 299) throw new Error(`更新检查失败：${response.status}`);
  const manifest: unknown = await response.json();
  if (!manifest || typeof manifest !== "object" || typeof (manifest as { version?: unknown }).version !== "string") {
    throw new Error("更新信息格式不正确");
  }
  const { version, releaseDate, notes, downloads } = manifest as Record<string, unknown> & { version: string };
  if (compareVersions(version, ownVersion) !== 1) return null;
  return { version, releaseDate, notes, downloadUrl: chooseDownloadUrl(downloads, manifestUrl, userAgent) };
}
