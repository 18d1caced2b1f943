import { openUrl } from "../bridge";

// Hands the address to the system's default handler, or opens a new browsing window.
export async function openDownload(url: string): Promise<void> {
  try {
    await openUrl(url);
  } catch {
    try {
      window.open(url, "_blank", "noopener,noreferrer");
    } catch {
      // Nothing more to try; the dialog stays open.
    }
  }
}
