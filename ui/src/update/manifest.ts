import { compareVersions } from "./compare-versions";

export const DEFAULT_MANIFEST_URL = "https://quellmora.app/latest.json";
export const updateManifestUrl: string = import.meta.env.VITE_UPDATE_MANIFEST_URL || DEFAULT_MANIFEST_URL;

export interface UpdateInfo {
  version: string;
  releaseDate: unknown;
  notes: unknown;
  downloadUrl: string | null;
}

// The manifest is small: a larger, slower or non-HTTPS one is refused before it is read.
export const MANIFEST_MAX_BYTES = 64 * 1024;
export const MANIFEST_TIME_LIMIT_MS = 15_000;

// The check's own refusals carry a name of their own, so that callers and tests tell them apart
// by what happened; the message is only what the log shows.
export type UpdateRefusal = "ManifestNotHttps" | "ManifestTooLarge" | "ManifestTimedOut";

function refusal(name: UpdateRefusal, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

export interface UpdateCheckOptions {
  manifestUrl: string;
  ownVersion: string;
  userAgent: string;
  signal?: AbortSignal;
  fetchImpl?: typeof fetch;
  timeLimitMs?: number;
}

// The platform entry of `downloads` for this user agent.
function downloadKey(userAgent: string): "windows" | "linux" | "mac" {
  const agent = userAgent.toLowerCase();
  if (agent.includes("windows")) return "windows";
  if (agent.includes("linux")) return "linux";
  return "mac";
}

// The download address for this platform, resolved against the manifest's address; a platform
// without an entry has none (never another platform's installer). Only web addresses are handed
// to the system's opener.
export function chooseDownloadUrl(downloads: unknown, manifestUrl: string, userAgent: string): string | null {
  if (!downloads || typeof downloads !== "object") return null;
  const key = downloadKey(userAgent);
  const entry = (downloads as Record<string, unknown>)[key];
  if (typeof entry !== "string" || entry === "") return null;
  // One entry that is no address leaves the update without a download, not the check failed.
  if (!URL.canParse(entry, manifestUrl)) return null;
  const url = new URL(entry, manifestUrl);
  return url.protocol === "https:" || url.protocol === "http:" ? url.href : null;
}

// The body as text, refused once it passes `limit` bytes, whatever the server declared.
async function readLimited(response: Response, limit: number): Promise<string> {
  if (Number(response.headers.get("content-length") ?? 0) > limit) {
    throw refusal("ManifestTooLarge", "更新信息过大");
  }
  const reader = response.body?.getReader();
  if (!reader) return "";
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      reader.cancel().catch(() => undefined);
      throw refusal("ManifestTooLarge", "更新信息过大");
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

// Runs `work` with a signal that ends when the caller's does or when the time is up, and gives up
// waiting then even if `work` does not listen.
async function withinTime<T>(limitMs: number, signal: AbortSignal | undefined, work: (signal: AbortSignal) => Promise<T>) {
  const controller = new AbortController();
  const onAbort = () => controller.abort(signal?.reason);
  signal?.addEventListener("abort", onAbort, { once: true });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeUp = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      reject(refusal("ManifestTimedOut", "更新检查超时"));
      controller.abort();
    }, limitMs);
  });
  try {
    return await Promise.race([work(controller.signal), timeUp]);
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
}

// Fetches the manifest and returns the newer version it describes, or null. Throws with the
// failure's text; the caller keeps it and shows nothing.
export async function checkForUpdate({
  manifestUrl,
  ownVersion,
  userAgent,
  signal,
  fetchImpl = fetch,
  timeLimitMs = MANIFEST_TIME_LIMIT_MS,
}: UpdateCheckOptions): Promise<UpdateInfo | null> {
  if (!URL.canParse(manifestUrl) || new URL(manifestUrl).protocol !== "https:") {
    throw refusal("ManifestNotHttps", "更新地址必须使用 HTTPS");
  }
  const text = await withinTime(timeLimitMs, signal, async (limited) => {
    const response = await fetchImpl(manifestUrl, { method: "GET", cache: "no-store", signal: limited });
    if (response.status < 200 || response.status > 299) throw new Error(`更新检查失败：${response.status}`);
    return readLimited(response, MANIFEST_MAX_BYTES);
  });
  const manifest: unknown = JSON.parse(text);
  if (!manifest || typeof manifest !== "object" || typeof (manifest as { version?: unknown }).version !== "string") {
    throw new Error("更新信息格式不正确");
  }
  const { version, releaseDate, notes, downloads } = manifest as Record<string, unknown> & { version: string };
  if (compareVersions(version, ownVersion) !== 1) return null;
  return { version, releaseDate, notes, downloadUrl: chooseDownloadUrl(downloads, manifestUrl, userAgent) };
}
