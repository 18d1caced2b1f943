import { expect, test, type Page } from "@playwright/test";
import { SCREENSHOTS, calls, emit, openMainView, setReply, settle } from "./main-view-support";

// The "直播输出" section of the settings panel against the fake shell.
test.use({ viewport: { width: 680, height: 1100 } });

const SETTINGS = {
  browserSource: { enabled: false, port: 9770, allowLan: false },
  textFile: { enabled: false, path: "/home/me/Documents/quellmora-heart-rate.txt" },
  osc: { enabled: false, host: "127.0.0.1", port: 9000, prefix: "/avatar/parameters/", names: {} },
};
const QUIET = { browserSource: { running: false, address: null, error: null }, textFile: { error: null }, osc: { error: null } };
const ALL_OFF = { settings: SETTINGS, status: QUIET };

function stateWith(settings: Partial<typeof SETTINGS>, status: Partial<typeof QUIET> = {}) {
  return { settings: { ...SETTINGS, ...settings }, status: { ...QUIET, ...status } };
}

async function openOutputs(page: Page, initial: unknown = ALL_OFF) {
  await openMainView(page, { replies: { get_output_settings: initial } });
  await page.getByRole("button", { name: "打开设置" }).click();
  await expect(page.getByRole("heading", { name: "直播输出" })).toBeVisible();
}

const saved = async (page: Page) =>
  (await calls(page)).filter((c) => c.cmd === "set_output_settings").map((c) => c.args.settings);

test("everything starts off; a taken port is a clear message, and a new port is applied", async ({ page }) => {
  await openOutputs(page);
  for (const name of ["浏览器源", "文本文件", "OSC 输出", "允许局域网访问"]) {
    await expect(page.getByRole("switch", { name, exact: true })).toHaveAttribute("aria-checked", "false");
  }
  const taken = "端口 9770 已被占用，请换一个端口或关闭占用它的程序";
  await setReply(page, "set_output_settings", stateWith(
    { browserSource: { enabled: true, port: 9770, allowLan: false } },
    { browserSource: { running: false, address: null, error: taken } },
  ));
  await page.getByRole("switch", { name: "浏览器源" }).click();
  await expect(page.getByRole("alert")).toHaveText(taken);
  await expect(page.getByText("未启动")).toBeVisible();
  expect(await saved(page)).toEqual([{ ...SETTINGS, browserSource: { enabled: true, port: 9770, allowLan: false } }]);

  await setReply(page, "set_output_settings", stateWith(
    { browserSource: { enabled: true, port: 9771, allowLan: false } },
    { browserSource: { running: true, address: "http://127.0.0.1:9771/overlay", error: null } },
  ));
  const port = page.getByRole("textbox", { name: "端口" });
  await port.fill("70000");
  await port.press("Enter");
  await expect(port).toHaveValue("9770");
  await port.fill("9771");
  await port.press("Enter");
  await expect(page.getByTestId("browser-source-address")).toHaveText("http://127.0.0.1:9771/overlay");
  await expect(page.getByRole("alert")).toHaveCount(0);
  expect((await saved(page)).at(-1)).toEqual({ ...SETTINGS, browserSource: { enabled: true, port: 9771, allowLan: false } });
  await expect(page.getByRole("button", { name: "复制" })).toBeVisible();
});

test("the status event, the local-network warning, the text file and OSC fields", async ({ page }) => {
  await openOutputs(page);
  await emit(page, "outputs://status", stateWith(
    { browserSource: { enabled: true, port: 9770, allowLan: true }, textFile: { ...SETTINGS.textFile, enabled: true }, osc: { ...SETTINGS.osc, enabled: true } },
    { browserSource: { running: true, address: "http://127.0.0.1:9770/overlay", error: null } },
  ));
  await expect(page.getByRole("switch", { name: "允许局域网访问" })).toHaveAttribute("aria-checked", "true");
  await expect(page.getByRole("note")).toContainText("同一网络中的任何设备都能读取你的心率");
  await expect(page.getByTestId("text-file-path")).toHaveText(SETTINGS.textFile.path);
  await page.getByRole("button", { name: "打开文件夹" }).click();
  await expect.poll(async () => (await calls(page)).some((c) => c.cmd === "open_output_folder")).toBe(true);

  const host = page.getByRole("textbox", { name: "主机" });
  await host.fill("192.168.1.30");
  await host.blur();
  expect((await saved(page)).at(-1)).toMatchObject({ osc: { enabled: true, host: "192.168.1.30", port: 9000 } });

  const withRmssd = { ...SETTINGS.osc, enabled: true, host: "192.168.1.30", names: { rmssd: "Hrv" } };
  await setReply(page, "set_output_settings", stateWith({ osc: withRmssd }));
  const rmssd = page.getByRole("textbox", { name: "RMSSD 参数" });
  await rmssd.fill("Hrv");
  await rmssd.press("Enter");
  await expect.poll(async () => (await saved(page)).at(-1)?.osc?.names).toEqual({ rmssd: "Hrv" });
  await expect(rmssd).toHaveValue("Hrv");
  const savedBefore = (await saved(page)).length;
  const contact = page.getByRole("textbox", { name: "佩戴接触参数" });
  await contact.fill("Worn Now");
  await contact.press("Enter");
  await expect(contact).toHaveValue("");
  expect(await saved(page)).toHaveLength(savedBefore);
  await settle(page);
  await page.screenshot({ path: `${SCREENSHOTS}/main-settings-outputs.png`, fullPage: true });
});

test("a settings file that was broken at start is said at the top of the section", async ({ page }) => {
  const note = "设置文件已损坏，已移到 /home/me/.config/quellmora-desktop/settings.json.broken，现使用默认设置";
  await openOutputs(page, stateWith({}, { settingsFile: { error: note } } as Partial<typeof QUIET>));
  await expect(page.getByRole("alert")).toHaveText(note);
});
