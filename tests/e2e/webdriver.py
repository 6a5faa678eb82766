"""A small WebDriver client for WebKitWebDriver, on the standard library only, and the X server
and driver processes that each driven test runs with."""

import base64
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error


def wait_for(condition, timeout=15.0, interval=0.1, what="condition"):
    """Polls until condition() gives a true value and returns it; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except WebDriverError as error:  # an element replaced while we read it, say
            last_error = error
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}" +
                                 (f" (last error: {last_error})" if last_error else ""))
        time.sleep(interval)


class Xvfb:
    """An X server of our own: -displayfd picks a free display, so parallel tests never clash."""

    def __init__(self, size="1280x800x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """WebKitWebDriver on a free port, with the given X display and extra environment."""

    def __init__(self, display, env=None, log_path=None):
        self.port = free_port()
        environment = dict(os.environ, DISPLAY=display)
        environment.pop("WAYLAND_DISPLAY", None)
        environment.update(env or {})
        self.log = open(log_path, "wb") if log_path else subprocess.DEVNULL
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=environment, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_for(self._ready, timeout=20, what="WebKitWebDriver to listen")

    def _ready(self):
        try:
            self.request("GET", "/status")
            return True
        except (OSError, urllib.error.URLError):
            return False

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as error:
            try:
                value = json.loads(error.read()).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError(error.code, value.get("error"), value.get("message")) from None

    def new_session(self, binary, args=()):
        options = {"binary": binary, "args": list(args)}
        value = self.request("POST", "/session", {
            "capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}})
        return Session(self, value["sessionId"], value.get("capabilities", {}))

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        if self.log is not subprocess.DEVNULL:
            self.log.close()


class Element:
    def __init__(self, session, ref):
        self.session = session
        self.ref = ref

    def _call(self, method, what, body=None):
        return self.session.call(method, f"/element/{self.ref}/{what}", body)

    def click(self):
        self._call("POST", "click", {})

    def send_keys(self, text):
        self._call("POST", "value", {"text": text})

    def clear(self):
        self._call("POST", "clear", {})

    @property
    def text(self):
        return self._call("GET", "text")

    def attribute(self, name):
        return self._call("GET", f"attribute/{name}")

    def find_all(self, css):
        return [Element(self.session, e[ELEMENT])
                for e in self._call("POST", "elements", {"using": "css selector", "value": css})]

    def _pointer(self, *steps):
        self.session.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "origin": {ELEMENT: self.ref}, "x": 0, "y": 0},
                        *steps]}]})

    def hover(self):
        """The mouse pointer moved to the element's centre."""
        self._pointer()

    def context_click(self):
        """A secondary-button click at the element's centre, as a mouse makes it."""
        self._pointer({"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2})
        self.session.call("DELETE", "/actions")


class Session:
    def __init__(self, driver, session_id, capabilities):
        self.driver = driver
        self.id = session_id
        self.capabilities = capabilities

    def call(self, method, path, body=None):
        return self.driver.request(method, f"/session/{self.id}{path}", body)

    def find(self, css):
        value = self.call("POST", "/element", {"using": "css selector", "value": css})
        return Element(self, value[ELEMENT])

    def find_all(self, css):
        return [Element(self, e[ELEMENT])
                for e in self.call("POST", "/elements", {"using": "css selector", "value": css})]

    def script(self, source, *args):
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        return self.call("POST", "/execute/async", {"script": source, "args": list(args)})

    def text_of(self, css):
        """The rendered text of the first match, or None when nothing matches."""
        found = self.find_all(css)
        return found[0].text if found else None

    @property
    def url(self):
        return self.call("GET", "/url")

    def navigate(self, url):
        self.call("POST", "/url", {"url": url})

    def screenshot(self, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.call("GET", "/screenshot")))

    def close_window(self):
        return self.call("DELETE", "/window")

    def delete(self):
        try:
            self.call("DELETE", "")
        except (WebDriverError, OSError):
            pass
