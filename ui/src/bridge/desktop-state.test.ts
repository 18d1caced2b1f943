import { describe, expect, it } from "vitest";
import { ASSUMED_DESKTOP, floatingStateText, trayStateText } from "./desktop-state";

describe("desktop state lines", () => {
  const without = { ...ASSUMED_DESKTOP, panelHost: false, overlayStaysOnTop: false };
  it.each([
    [true, ASSUMED_DESKTOP, "正在显示"],
    [false, ASSUMED_DESKTOP, "已隐藏"],
    [true, without, "顶栏需要 AppIndicator 扩展"],
    [false, without, "已隐藏"],
  ])("panel item shown %s reads its line", (visible, desktop, text) =>
    expect(trayStateText(visible, desktop)).toBe(text),
  );

  it.each([
    [true, ASSUMED_DESKTOP, "置顶显示"],
    [false, ASSUMED_DESKTOP, "已关闭"],
    [true, without, "已显示，置顶由桌面决定"],
    [false, without, "已关闭"],
  ])("overlay shown %s reads its line", (visible, desktop, text) =>
    expect(floatingStateText(visible, desktop)).toBe(text),
  );
});
