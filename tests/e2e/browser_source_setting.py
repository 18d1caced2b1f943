"""The browser source switched on in the main window's settings panel, at a port known to be free
(the usual one may be someone else's on a shared machine)."""
import app_session  # noqa: F401 (puts the desktop tests' modules on the path)
from webdriver import free_port

SOURCE_SWITCH = '[role="switch"][aria-label="浏览器源"]'
ADDRESS = '[data-testid="browser-source-address"]'


def switch_on_browser_source(app):
    """Opens the settings panel, switches "浏览器源" on at a free port and returns the server's
    address, http://127.0.0.1:PORT, once the panel shows it; the settings panel stays open."""
    app.click("main", '[aria-label="打开设置"]')
    app.wait_js("main", "return !!document.querySelector(arguments[0]);",
                "the 浏览器源 switch", SOURCE_SWITCH)
    app.click("main", SOURCE_SWITCH)
    app.wait_js("main", "return document.querySelector(arguments[0])"
                        ".getAttribute('aria-checked') === 'true';", "浏览器源 on", SOURCE_SWITCH)
    port = free_port()
    app.js("main", """
        const input = document.querySelector('input[aria-label="端口"]');
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        set.call(input, String(arguments[0]));
        input.dispatchEvent(new Event('input', {bubbles: true}));
        input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));""", port)
    server = f"http://127.0.0.1:{port}"
    app.wait_js("main", "return document.querySelector(arguments[0])?.textContent"
                        " === arguments[1];", "the browser source's address", ADDRESS,
                f"{server}/overlay")
    return server
