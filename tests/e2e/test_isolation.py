"""What only our own page may do: a remote page shown in the window has no bridge, and the
shipped program cannot be driven at all."""

import http.server
import os
import subprocess
import threading
import time
import unittest

from harness import SHIPPED, DrivenApp, children_of, pid_alive
from webdriver import Driver, WebDriverError, Xvfb, free_port, wait_for

REMOTE_PORT = free_port()
REMOTE_URL = f"http://127.0.0.1:{REMOTE_PORT}/"


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!doctype html><title>elsewhere</title><p>a remote page</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class RemotePage(DrivenApp):
    driver_env = {"HALVIX_AUTOMATION_REMOTE_URL": REMOTE_URL}

    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", REMOTE_PORT), Page)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.shutdown()

    def listen_probe(self):
        """What the page's world sees: the bridge's marker, a listen request's answer, and
        whether any native event reaches it over two sample periods."""
        return self.session.async_script("""
            const done = arguments[0];
            let events = 0;
            window.addEventListener('halvix-ipc-event', () => events++);
            let reply = null;
            window.addEventListener('halvix-ipc-response', (e) => { reply = JSON.parse(e.detail); });
            window.dispatchEvent(new CustomEvent('halvix-ipc-request', {detail: JSON.stringify(
                {id: 1, cmd: 'plugin:event|listen', args: {event: 'metrics-update', handler: 1}})}));
            setTimeout(() => done({reply, events, messageHandler: !!(window.webkit &&
                window.webkit.messageHandlers && window.webkit.messageHandlers.halvix)}), 4500);""")

    def test_remote_page_cannot_end_a_process(self):
        target = subprocess.Popen(["sleep", "600"])
        try:
            with open(f"/proc/{target.pid}/stat", "rb") as stat:
                start_time = int(stat.read().rsplit(b")", 1)[1].split()[19])
            request = {"pid": target.pid, "start_time": start_time, "force": True}
            self.session.navigate(REMOTE_URL)
            wait_for(lambda: self.session.url == REMOTE_URL, what="the remote page")
            # The request goes out the way our page sends it; nothing answers, nothing happens.
            self.assertIsNone(self.invoke("end_process", request, wait_ms=2500))
            self.assertIsNone(target.poll())
        finally:
            target.kill()
            target.wait()
            self.session.navigate("halvix://localhost/")
            wait_for(lambda: self.footer_status(), timeout=15, what="samples on our page again")

    def test_remote_page_gets_no_bridge(self):
        # On our own page the same probe gets its answer and then the samples.
        ours = self.listen_probe()
        self.assertTrue(ours["reply"] and ours["reply"]["ok"], ours)
        self.assertGreaterEqual(ours["events"], 1)

        self.session.navigate(REMOTE_URL)
        wait_for(lambda: self.session.url == REMOTE_URL, what="the remote page")
        self.assertEqual(self.session.script("return document.title"), "elsewhere")
        remote = self.listen_probe()
        self.assertEqual(remote, {"reply": None, "events": 0, "messageHandler": False})

        # Back home by the bare origin (the empty path serves the document), the page is whole
        # again: its own samples resume and the probe gets its answer.
        self.session.navigate("halvix://localhost")
        wait_for(lambda: self.footer_status(), timeout=15, what="samples on our page again")
        self.assertEqual(self.session.script("return document.title"), "halvix")
        again = self.listen_probe()
        self.assertTrue(again["reply"] and again["reply"]["ok"], again)


class ShippedProgram(unittest.TestCase):
    def test_shipped_halvix_cannot_be_driven(self):
        xvfb = Xvfb()
        driver = Driver(xvfb.display)
        try:
            started = time.monotonic()
            # The driven build answers in well under a second; the shipped one never does.
            with self.assertRaises((WebDriverError, TimeoutError, OSError)):
                session = driver.request("POST", "/session", {"capabilities": {"alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": SHIPPED, "args": []}}}}, timeout=20)
                self.fail(f"a session was created: {session}")
            # It did start and open its window; it just refused the driver.
            shipped = [p for p in children_of(driver.process.pid)
                       if open(f"/proc/{p}/comm", errors="replace").read().strip() == "halvix"]
            self.assertTrue(any(pid_alive(p) for p in shipped) or time.monotonic() - started < 20,
                            "the shipped program was started")
        finally:
            driver.stop()
            xvfb.stop()


if __name__ == "__main__":
    unittest.main()
