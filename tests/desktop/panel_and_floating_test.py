#!/usr/bin/python3
"""The real program on a virtual desktop: its panel item as a panel sees it over D-Bus, and its
floating windows as the window manager and the compositor see them.

Usage: panel_and_floating_test.py APP ARTIFACTS_DIR [--webdriver [--simulated-bluetooth]]
(inside dbus-run-session)

With --webdriver (a test build that allows automation) the program is started by WebKitWebDriver
and its main page calls the commands that show and hide the floating windows and the panel item.
With --simulated-bluetooth as well, the system bus of the environment carries the simulated BlueZ
(tools/bluez-sim/with-private-bus) and the page connects a sensor whose values reach the panel.
"""
import os
import re
import subprocess
import sys
import time
from pathlib import Path


from app_page import AppPage
from checks import Checks
from desktop_session import PYTHON, DesktopSession, poll, wait_until
from panel_item import wait_for_panel_item
from webdriver import drive_app
from x11_windows import find_windows, frame_rectangle, is_undecorated, net_wm_state, window_info

HERE = Path(__file__).resolve().parent
OVERLAY_URL = "app://localhost/index.html?view=floating"
EDITOR_URL = "app://localhost/index.html?view=floating-settings"
OVERLAY_TITLE = "心率"
EDITOR_TITLE = "悬浮窗设置"
GAP, MARGIN = 12, 8
SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080
STRIPES = [(26, 115, 230), (242, 191, 26)]  # the backdrop's blue and yellow


def mapped_window(session, title):
    """The mapped window with this title, or None."""
    return next((w for w in find_windows(session, title) if window_info(session, w)["mapped"]), None)


def main_window_frame(session):
    """The main window's frame, the outer rectangle the program places the overlay against."""
    def visible():
        result = session.run(["xdotool", "search", "--onlyvisible", "--classname",
                              "quellmora-desktop"], check=False)
        return [int(line) for line in result.stdout.split()]

    return frame_rectangle(session, wait_until(visible, 20, "the main window")[0])


def check_panel_item_at_start(checks, item):
    checks.equal("item id", str(item.property("Id")), "heart-rate-status")
    checks.equal("label at start", str(item.property("XAyatanaLabel")), "♥ --")
    checks.equal("tooltip at start", str(item.property("Title")), "未连接心率设备")
    checks.equal("item shown at start", str(item.property("Status")), "Active")
    icon = Path(str(item.property("IconName")))
    checks.expect("icon is a PNG drawn for the label",
                  icon.is_file() and icon.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", str(icon))
    checks.equal("menu entries in order", [label for _, label in item.menu_entries()],
                 ["显示主界面", "关闭菜单栏显示", "退出"])


def check_floating_windows_created_hidden(checks, session):
    session.wait_for_stderr(r"^\[floating-window\] built visible: ")
    lines = session.stderr_lines()
    for line in ["[floating-window] built url: " + OVERLAY_URL,
                 "[floating-window] built visible: false"]:
        checks.expect(f"stderr has {line!r}", line in lines)
    checks.expect("the style editor is made when first shown, not at start",
                  not any(line.startswith("[floating-settings] creating") for line in lines))
    for title in [OVERLAY_TITLE, EDITOR_TITLE]:
        checks.equal(f"no window {title!r} on screen at start", mapped_window(session, title), None)


def check_page_flags(checks, session):
    """The overlay's page sees the flag from its first script on."""
    overlay = session.wait_for_stderr(
        r'^\[frontend-debug\] App route decision .*"windowLabel":"floating"')
    checks.expect("overlay page sees the flag", '"floatingFlag":true' in overlay, overlay)
    session.wait_for_stderr(r"^\[floating-window\] page load finished: " + re.escape(OVERLAY_URL))
    lines = session.stderr_lines()
    checks.expect("overlay navigation traced", "[floating-window] navigating: " + OVERLAY_URL in lines)
    # The hidden pages wait for the main page's load (then start alone in the shared web process),
    # or for the time limit on a machine too busy for it; the log says which released them.
    released = next(i for i, line in enumerate(lines) if line.startswith("[shell] hidden pages load"))
    print("note:", lines[released])
    started = lines.index(f"[floating-window] page load started: {OVERLAY_URL}")
    checks.expect("the overlay's page starts once released", started > released,
                  f"(line {started}, released at {released})")


def check_overlay_shown(checks, session, page):
    main = main_window_frame(session)
    checks.equal("show overlay replies true",
                 page.invoke("set_floating_window_visible", {"visible": True}), {"ok": True})
    overlay_id = wait_until(lambda: mapped_window(session, OVERLAY_TITLE), 10, "the overlay")
    beside = (main["x"] + main["width"] + GAP, main["y"])
    # The window manager places a window shortly after mapping it.
    overlay = poll(lambda: window_info(session, overlay_id),
                   lambda info: (info["x"], info["y"]) == beside, 10)
    checks.equal("overlay size", (overlay["width"], overlay["height"]), (190, 104))
    checks.equal("overlay beside the main window, level with its top",
                 (overlay["x"], overlay["y"]), beside)
    checks.equal("overlay has a 32-bit visual", overlay["depth"], 32)
    checks.expect("overlay is undecorated", is_undecorated(session, overlay_id))
    state = net_wm_state(session, overlay_id)
    checks.expect("overlay is above the others", "_NET_WM_STATE_ABOVE" in state, state)
    checks.expect("overlay is not in the taskbar", "_NET_WM_STATE_SKIP_TASKBAR" in state, state)
    page.wait_for_event("floating://visibility", True)
    checks.expect("page receives floating://visibility true", True)
    lines = session.stderr_lines()
    for line in ["[floating-window] set visible: true",
                 "[floating-window] existing url: " + OVERLAY_URL]:
        checks.expect(f"stderr has {line!r}", line in lines)
    return overlay


def pixel(image, x, y):
    text = subprocess.run(["convert", str(image), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                          capture_output=True, text=True, check=True).stdout
    return tuple(int(float(v)) for v in re.findall(r"[\d.]+", text)[:3])


def near(colour, reference, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, reference))


def check_overlay_transparent(checks, session, overlay, artifacts):
    """The overlay's rounded corners show the window below it (the compositor blends them)."""
    border = 24
    x, y = overlay["x"] - border, overlay["y"] - border
    width, height = overlay["width"] + 2 * border, overlay["height"] + 2 * border
    backdrop = session.spawn([PYTHON, str(HERE / "backdrop_window.py"), str(x), str(y),
                              str(width), str(height)], stdout=subprocess.PIPE, text=True)
    backdrop.stdout.readline()
    wait_until(lambda: mapped_window(session, "backdrop"), 10, "the backdrop window")
    shot = artifacts / "overlay-over-window.png"

    def corner_and_centre():
        session.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", str(shot)])
        return (pixel(shot, border + 1, border + 1),
                pixel(shot, border + overlay["width"] // 2, border + overlay["height"] // 2))

    def blended(reading):
        corner, centre = reading
        return (any(near(corner, stripe) for stripe in STRIPES)
                and not any(near(centre, stripe) for stripe in STRIPES))

    # The compositor draws the backdrop under the overlay within a few frames of its mapping.
    corner, centre = poll(corner_and_centre, blended, 10, interval=0.5)
    checks.expect("the window below shows through the overlay's corner",
                  any(near(corner, stripe) for stripe in STRIPES), f"(corner {corner})")
    checks.expect("the overlay's card is drawn over the window below",
                  not any(near(centre, stripe) for stripe in STRIPES), f"(centre {centre})")
    backdrop.terminate()


def check_editor_beside_overlay(checks, session, page, overlay):
    checks.equal("show editor replies true",
                 page.invoke("set_floating_settings_window_visible", {"visible": True}),
                 {"ok": True})
    editor_id = wait_until(lambda: mapped_window(session, EDITOR_TITLE), 10, "the editor")
    # Made now, it is on screen only once its page has loaded; that page never sees the flag.
    session.wait_for_stderr(r"^\[floating-settings\] page load finished: " + re.escape(EDITOR_URL))
    editor_page = session.wait_for_stderr(
        r'^\[frontend-debug\] App route decision .*"windowLabel":"floating-settings"')
    checks.expect("editor page has no flag", '"floatingFlag":false' in editor_page, editor_page)
    right = overlay["x"] + overlay["width"] + GAP
    x = right if right <= SCREEN_WIDTH - 460 - MARGIN else overlay["x"] - 460 - GAP
    y = min(max(overlay["y"], MARGIN), SCREEN_HEIGHT - 600 - MARGIN)
    editor = poll(lambda: window_info(session, editor_id),
                  lambda info: (info["x"], info["y"]) == (x, y), 10)
    checks.equal("editor size", (editor["width"], editor["height"]), (460, 600))
    checks.equal("editor beside the overlay", (editor["x"], editor["y"]), (x, y))
    checks.equal("editor is undecorated and above",
                 (is_undecorated(session, editor_id),
                  "_NET_WM_STATE_ABOVE" in net_wm_state(session, editor_id)), (True, True))
    checks.equal("hide editor replies false",
                 page.invoke("set_floating_settings_window_visible", {"visible": False}),
                 {"ok": False})
    wait_until(lambda: not mapped_window(session, EDITOR_TITLE), 10, "the editor to hide")


def check_overlay_hidden(checks, session, page):
    checks.equal("hide overlay replies false",
                 page.invoke("set_floating_window_visible", {"visible": False}), {"ok": False})
    wait_until(lambda: not mapped_window(session, OVERLAY_TITLE), 10, "the overlay to hide")
    page.wait_for_event("floating://visibility", False)
    checks.expect("page receives floating://visibility false", True)


def check_hide_from_menu(checks, item, page):
    item.click("关闭菜单栏显示")
    wait_until(lambda: str(item.property("Status")) == "Passive", 10, "the item to turn passive")
    checks.expect("menu entry hides the item", True)
    if page:
        page.wait_for_event("tray://visibility", False)
        checks.expect("page receives tray://visibility false", True)
        checks.equal("showing the item again replies true",
                     page.invoke("set_heart_rate_tray_visible", {"visible": True}), {"ok": True})
        wait_until(lambda: str(item.property("Status")) == "Active", 10, "the item to show")
        page.wait_for_event("tray://visibility", True)
        checks.expect("item shown again and the page told", True)


def current_label(item):
    """The label and tooltip as one reading, retried while a new value lands between them."""
    def stable():
        label = str(item.property("XAyatanaLabel"))
        tooltip = str(item.property("Title"))
        return (label, tooltip) if label == str(item.property("XAyatanaLabel")) else None

    return wait_until(stable, 5, "a stable label")


def check_heart_rate_in_panel(checks, page, item):
    idle_icon = str(item.property("IconName"))
    checks.equal("scan is queued", page.invoke("start_scan", {}), {"ok": None})

    def listed():
        devices = page.invoke("get_session_snapshot", {}).get("ok", {}).get("devices", [])
        return [d for d in devices if d["name"] == "Quellmora HR"]

    sensors = poll(listed, bool, 15)
    checks.expect("the simulated sensor is found", sensors, sensors)
    page.invoke("connect_device", {"deviceId": sensors[0]["id"]})

    def link_state():
        return page.invoke("get_session_snapshot", {}).get("ok", {}).get("connection", {}).get("state")

    checks.equal("sensor connects", poll(link_state, lambda state: state == "Subscribed", 15),
                 "Subscribed")
    wait_until(lambda: re.fullmatch(r"♥ \d+", str(item.property("XAyatanaLabel"))), 15,
               "a value in the panel")
    label, tooltip = current_label(item)
    bpm = label.removeprefix("♥ ")

    def received():
        return {str(p["bpm"]) for name, p in page.received_events() if name == "ble://heart-rate"}

    # The panel item takes the sample on the native side; the page's copy is on its way.
    values = poll(received, lambda values: bpm in values, 10)
    checks.expect("panel shows a value the page received", bpm in values, (label, values))
    checks.equal("tooltip carries the same value", tooltip, f"心率 {bpm} bpm")
    icon = str(item.property("IconName"))
    checks.expect("the icon was drawn anew for the value", icon != idle_icon and Path(icon).is_file(),
                  icon)
    page.invoke("disconnect_device", {})
    checks.equal("disconnecting ends the link",
                 poll(link_state, lambda state: state == "Disconnected", 10), "Disconnected")
    wait_until(lambda: str(item.property("XAyatanaLabel")) == "♥ --", 10, "the idle label")
    checks.equal("panel idle again after disconnecting", current_label(item),
                 ("♥ --", "未连接心率设备"))


def start_session(app, use_webdriver, system_bus):
    """The desktop with the app on it, and its main page when a WebDriver started the app."""
    if not use_webdriver:
        return DesktopSession(app).__enter__(), None
    session = DesktopSession(app, start_app=False, system_bus=system_bus).__enter__()
    try:
        page = AppPage(drive_app(session))
        page.record_events("tray://visibility", "floating://visibility", "ble://heart-rate")
        return session, page
    except BaseException:
        session.stop()
        raise


def run_main_session(checks, app, artifacts, use_webdriver, system_bus):
    session, page = start_session(app, use_webdriver, system_bus)
    try:
        item = wait_for_panel_item()
        check_panel_item_at_start(checks, item)
        check_floating_windows_created_hidden(checks, session)
        check_page_flags(checks, session)
        if page:
            overlay = check_overlay_shown(checks, session, page)
            check_overlay_transparent(checks, session, overlay, artifacts)
            check_editor_beside_overlay(checks, session, page, overlay)
            check_overlay_hidden(checks, session, page)
        if page and system_bus:
            check_heart_rate_in_panel(checks, page, item)
        check_hide_from_menu(checks, item, page)
    finally:
        (artifacts / "panel-and-floating.stderr").write_text("\n".join(session.stderr_lines()))
        session.stop()


def check_start_without_watcher(checks, app):
    """Without a StatusNotifierWatcher the item falls back to a tray icon; start-up goes on."""
    with DesktopSession(app, with_watcher=False) as session:
        session.wait_for_stderr(r"^\[floating-window\] built visible: false")
        session.wait_for_stderr(r'^\[frontend-debug\] App route decision .*"windowLabel":"main"')
        # A quiet period: the indicator gives up on the watcher asynchronously, and gives no sign.
        time.sleep(2)
        checks.expect("starts and keeps running without a watcher", session.app_running())


def main():
    app, artifacts = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    use_webdriver = "--webdriver" in sys.argv[3:]
    system_bus = os.environ["DBUS_SYSTEM_BUS_ADDRESS"] if "--simulated-bluetooth" in sys.argv[3:] else None
    artifacts.mkdir(parents=True, exist_ok=True)
    checks = Checks()
    checks.run_each(lambda: run_main_session(checks, app, artifacts, use_webdriver, system_bus),
                    lambda: check_start_without_watcher(checks, app))
    print(checks.summary())
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
