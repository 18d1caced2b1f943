#!/usr/bin/python3
"""The app on a computer without a Bluetooth adapter: start-up goes on, the start-up check's
"ble://error" reaches the main view, which says so in its scan card, and the panel item stays idle.

Usage: no_adapter_test.py APP ARTIFACTS_DIR
(inside dbus-run-session and tools/bluez-sim/with-private-bus --sim-args --no-adapter)
"""
import sys
import unittest
from pathlib import Path


from app_session import AppSession, wait_until
from panel_item import wait_for_panel_item

APP, ARTIFACTS = sys.argv[1], sys.argv[2]
NO_ADAPTER = "未找到蓝牙适配器"
NOTICE = "const n = document.querySelector('.scan-card .scan-failure'); return n ? n.textContent : null;"
# Every change of the scan card's failure text, from now on (null while none is shown).
NOTICE_RECORDER = """
window.__notices = [];
new MutationObserver(() => {
  const n = document.querySelector('.scan-card .scan-failure');
  const text = n ? n.textContent : null;
  if (text !== window.__notices.at(-1)) window.__notices.push(text);
}).observe(document.body, {subtree: true, childList: true, characterData: true});
"""

# The error arrives before anything of the test runs in the page; besides what the scan card
# shows, this reads the main view's own state: the snapshot that its state hook holds. A node
# keeps the fiber it was created with, and React renders into that fiber and its alternate in
# turns, so the main view's current fiber is looked up from the root's committed tree.
MAIN_VIEW_STATE = """
const root = document.querySelector('.main-view');
const key = root && Object.keys(root).find((k) => k.startsWith('__reactFiber$'));
if (!key) return null;
let top = root[key];
while (top.return) top = top.return;
const pending = [top.stateNode.current];
let view = null;
while (pending.length > 0 && !view) {
  const fiber = pending.pop();
  if (fiber.child && fiber.child.stateNode === root) view = fiber;
  if (fiber.sibling) pending.push(fiber.sibling);
  if (fiber.child) pending.push(fiber.child);
}
for (let hook = view ? view.memoizedState : null; hook && typeof hook === 'object' && 'next' in hook;
     hook = hook.next) {
  const value = hook.memoizedState;
  if (value && typeof value === 'object' && 'lastError' in value && 'connection' in value)
    return {lastError: value.lastError, connection: value.connection};
}
return null;
"""


class NoAdapter(unittest.TestCase):
    def test_start_up_reports_the_missing_adapter_and_the_item_stays_idle(self):
        # No recording listeners of the test's own: the first listener of an event that a page
        # registers is the one that receives what was held for it while the page started.
        with AppSession(APP, Path(ARTIFACTS) / "e2e", recorded_events=[]) as app:
            item = wait_for_panel_item()

            def failed_with_no_adapter():
                state = app.js("main", MAIN_VIEW_STATE)
                return state and state["lastError"] == NO_ADAPTER and state

            state = wait_until(failed_with_no_adapter, 60, "the error in the main view")
            connection = {key: value for key, value in state["connection"].items() if value is not None}
            self.assertEqual(connection, {"state": "Failed", "message": NO_ADAPTER})
            self.assertEqual(str(item.property("XAyatanaLabel")), "♥ --")
            self.assertEqual(str(item.property("Title")), "未连接心率设备")
            self.assertEqual(str(item.property("Status")), "Active")

            # The user sees it where they look: in the scan card, beside the scan button.
            app.wait_js("main", "return document.querySelector('.scan-card .scan-failure')"
                                "?.textContent === arguments[0];",
                        "the missing adapter in the scan card", NO_ADAPTER)
            self.assertEqual(app.js("main", "return document.querySelector('.scan-card')"
                                            ".getAttribute('aria-live');"), "polite")

            # Scanning without an adapter fails with the same text: the card clears it while
            # the scan starts and shows it again, and the item stays idle.
            app.js("main", NOTICE_RECORDER)
            app.click("main", ".scan-button")
            app.wait_js("main", "return window.__notices.join('|') === arguments[0];",
                        "the notice cleared by the scan and shown again", "|" + NO_ADAPTER)
            self.assertEqual(app.js("main", NOTICE), NO_ADAPTER)
            self.assertEqual(app.js("main", MAIN_VIEW_STATE),
                             {"lastError": NO_ADAPTER,
                              "connection": {"state": "Failed", "message": NO_ADAPTER}})
            self.assertEqual(str(item.property("XAyatanaLabel")), "♥ --")
            self.assertTrue(app.app_running())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
