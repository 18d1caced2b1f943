"""The main window's page driven through WebDriver: it calls the app's commands and records the
events it receives, as the front end does through `window.__QUELLMORA__`."""
from desktop_session import wait_until

INVOKE = """
const [command, args, done] = arguments;
window.__QUELLMORA__.invoke(command, args).then(
    (value) => done({ok: value}), (error) => done({error: String(error)}));
"""

RECORD = """
const names = arguments[0];
window.__receivedEvents = window.__receivedEvents || [];
for (const name of names)
  window.__QUELLMORA__.listen(name, (payload) => window.__receivedEvents.push([name, payload]));
"""


class AppPage:
    def __init__(self, session):
        self.session = session  # a WebDriver session in this page

    def record_events(self, *names):
        self.session.execute(RECORD, list(names))

    def received_events(self):
        return [tuple(event)
                for event in self.session.execute("return window.__receivedEvents || [];")]

    def wait_for_event(self, name, payload, timeout=10):
        return wait_until(lambda: (name, payload) in self.received_events(), timeout,
                          f"the page to receive {name} {payload!r}")

    def invoke(self, command, args):
        """{"ok": result} or {"error": text}, as the page saw the reply."""
        return self.session.execute_async(INVOKE, command, args)
