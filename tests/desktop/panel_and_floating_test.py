#!/usr/bin/python3
"""The real program on a virtual desktop: its panel item as a panel sees it over D-Bus, and its
floating windows as the window manager and the compositor see them.

Usage: panel_and_floating_test.py APP ARTIFACTS_DIR   (inside dbus-run-session)
"""
import re
import sys
import time
import traceback
from pathlib import Path

import dbus

from desktop_session import DesktopSession, wait_until
from panel_item import PanelItem, registered_items
from x11_windows import find_windows, is_undecorated, net_wm_state, window_info

OVERLAY_URL = "app://localhost/index.html?view=floating"
EDITOR_URL = "app://localhost/index.html?view=floating-settings"


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, what, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"ok: {what}")
        else:
            self.failed += 1
            print(f"FAILED: {what} {detail}")

    def equal(self, what, actual, expected):
        self.expect(what, actual == expected, f"(got {actual!r}, expected {expected!r})")


def panel_item(session):
    bus = dbus.SessionBus()
    items = wait_until(lambda: registered_items(bus), 30, "the panel item to register")
    return PanelItem(bus, items[0])


def check_panel_item_at_start(checks, item):
    checks.equal("item id", str(item.property("Id")), "heart-rate-status")
    checks.equal("label at start", str(item.property("XAyatanaLabel")), "♥ --")
    checks.equal("tooltip at start", str(item.property("Title")), "未连接心率设备")
    checks.equal("item shown at start", str(item.property("Status")), "Active")
    icon = Path(str(item.property("IconName")))
    checks.expect("icon is a PNG drawn for the label",
                  icon.is_file() and icon.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", str(icon))
    checks.equal("menu entries in order", [label for _, label in item.menu_entries()],
                 ["显示主界面", "关闭菜单栏显示"])


def check_floating_windows_created_hidden(checks, session):
    session.wait_for_stderr(r"^\[floating-settings\] built visible: ")
    lines = session.stderr_lines()
    for line in ["[floating-window] built url: " + OVERLAY_URL,
                 "[floating-window] built visible: false",
                 "[floating-settings] built visible: false"]:
        checks.expect(f"stderr has {line!r}", line in lines)
    for title in ["心率", "悬浮窗设置"]:
        mapped = [w for w in find_windows(session, title) if window_info(session, w)["mapped"]]
        checks.equal(f"no window {title!r} on screen at start", mapped, [])


def check_page_flags(checks, session):
    """The overlay's page sees the flag from its first script on; the editor's never does."""
    overlay = session.wait_for_stderr(r'^\[frontend-debug\] App route decision .*"windowLabel":"floating"')
    editor = session.wait_for_stderr(
        r'^\[frontend-debug\] App route decision .*"windowLabel":"floating-settings"')
    checks.expect("overlay page sees the flag", '"floatingFlag":true' in overlay, overlay)
    checks.expect("editor page has no flag", '"floatingFlag":false' in editor, editor)
    session.wait_for_stderr(r"^\[floating-window\] page load finished: " + re.escape(OVERLAY_URL))
    session.wait_for_stderr(r"^\[floating-settings\] page load finished: " + re.escape(EDITOR_URL))
    checks.expect("overlay navigation traced",
                  "[floating-window] navigating: " + OVERLAY_URL in session.stderr_lines())


def check_hide_from_menu(checks, item):
    item.click("关闭菜单栏显示")
    status = wait_until(lambda: str(item.property("Status")) == "Passive", 10,
                        "the item to turn passive")
    checks.expect("menu entry hides the item", status)


def check_start_without_watcher(checks, app):
    """Without a StatusNotifierWatcher the item falls back to a tray icon; start-up goes on."""
    with DesktopSession(app, with_watcher=False) as session:
        session.wait_for_stderr(r"^\[floating-settings\] built visible: false")
        session.wait_for_stderr(r'^\[frontend-debug\] App route decision .*"windowLabel":"main"')
        time.sleep(2)  # the indicator gives up on the watcher asynchronously
        checks.expect("starts and keeps running without a watcher", session.app_running())


def main():
    app, artifacts = Path(sys.argv[1]), Path(sys.argv[2])
    artifacts.mkdir(parents=True, exist_ok=True)
    checks = Checks()
    with DesktopSession(app) as session:
        try:
            item = panel_item(session)
            check_panel_item_at_start(checks, item)
            check_floating_windows_created_hidden(checks, session)
            check_page_flags(checks, session)
            check_hide_from_menu(checks, item)
        except Exception:
            traceback.print_exc()
            checks.failed += 1
        finally:
            (artifacts / "desktop-app.stderr").write_text("\n".join(session.stderr_lines()))
    try:
        check_start_without_watcher(checks, app)
    except Exception:
        traceback.print_exc()
        checks.failed += 1
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
