"""What every driven test shares: its own X server and driver, the app under automation, and the
page's landmarks as a person sees them."""

import os
import re
import subprocess
import time
import unittest

from webdriver import Driver, Xvfb, wait_for

BUILD_DIR = os.environ.get("HALVIX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
AUTOMATION = os.path.join(BUILD_DIR, "halvix-automation")
FIXTURE = os.path.join(BUILD_DIR, "halvix-fixture")
SHIPPED = os.path.join(BUILD_DIR, "halvix")
SCREENSHOTS = os.path.join(BUILD_DIR, "e2e-screenshots")

UNITS = {"B": 1, "KB": 1024, "MB": 1024**2, "GB": 1024**3, "TB": 1024**4}


def parse_bytes(text):
    """'9.5 GB' -> bytes (as far as the one decimal tells)."""
    number, unit = re.fullmatch(r"\s*([\d.]+) (B|KB|MB|GB|TB)\s*", text).groups()
    return float(number) * UNITS[unit]


class ScratchWriter:
    """A child Python program that writes to a scratch file of the build folder each time it is
    told to, and says "written" when it has; `program` gets the file's path as its last argument."""

    def __init__(self, program, *args):
        import sys
        import tempfile
        self.scratch = tempfile.NamedTemporaryFile(dir=BUILD_DIR, delete=False)
        self.process = subprocess.Popen([sys.executable, "-c", program, *args, self.scratch.name],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def write(self):
        """Has it write once; returns once it has."""
        self.process.stdin.write("go\n")
        self.process.stdin.flush()
        said = self.process.stdout.readline().strip()
        if said != "written":
            raise AssertionError(f"the writer said {said!r}")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        os.unlink(self.scratch.name)


def children_of(pid):
    """Pids whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def pid_alive(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except OSError:
        return False


class DrivenApp(unittest.TestCase):
    """One halvix-automation window per test class, driven through its own X server."""

    driver_env = {}
    # The window under test and its arguments: the fixture machine's window for some tests.
    program = AUTOMATION
    program_args = ()
    # A window manager (openbox) on the X server, for tests that minimise or cover the window.
    window_manager = False

    @classmethod
    def setUpClass(cls):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        cls.xvfb = Xvfb()
        cls.wm = None
        try:
            if cls.window_manager:
                cls.wm = subprocess.Popen(["openbox", "--sm-disable"],
                                          env=dict(os.environ, DISPLAY=cls.xvfb.display),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cls.driver = Driver(cls.xvfb.display, env=cls.driver_env,
                                log_path=os.path.join(SCREENSHOTS, f"{cls.__name__}.driver.log"))
            cls.session = cls.driver.new_session(cls.program, cls.program_args)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "session", None):
            cls.session.delete()
        if getattr(cls, "driver", None):
            cls.driver.stop()
        if getattr(cls, "wm", None):
            cls.wm.terminate()
            cls.wm.wait()
        cls.xvfb.stop()

    # What a person reads, whatever CSS makes of it (a truncated heading included).
    def text(self, css):
        return self.session.script(
            "const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css)

    def texts(self, css):
        return self.session.script(
            "return [...document.querySelectorAll(arguments[0])].map(e => e.textContent);", css)

    def app_pid(self):
        pids = [p for p in children_of(self.driver.process.pid)
                if open(f"/proc/{p}/comm", errors="replace").read().strip().startswith("halvix")]
        self.assertEqual(len(pids), 1, "one halvix process under the driver")
        return pids[0]

    def click_tab(self, label):
        # The first test of a class may start before the page has drawn its header.
        def tab():
            for button in self.session.find_all("header nav button"):
                if button.text.strip() == label:
                    return button
            return None
        wait_for(tab, timeout=15, what=f"the tab {label}").click()

    def footer_status(self):
        return self.text("[data-testid=footer-status]") or ""

    def samples_seen(self):
        """How many metrics-update events this page has received since the test began counting:
        the test listens through the bridge itself, beside the page's own subscription. Each is
        checked for the record's first nine keys and their types, and each process's parent and
        user (see broken_samples)."""
        if not self.session.script("return window.__e2eSamples !== undefined"):
            self.session.script("""
                window.__e2eSamples = 0;
                window.__e2eBroken = [];
                const NUMBERS = ['ram_total', 'ram_used', 'ram_free', 'disk_read_speed',
                                 'disk_write_speed', 'net_rx_speed', 'net_tx_speed'];
                window.addEventListener('halvix-ipc-event', (e) => {
                  const message = JSON.parse(e.detail);
                  if (message.handler !== 777777) return;
                  window.__e2eSamples++;
                  const s = window.__e2eLatest = message.event.payload;
                  const keys = Object.keys(s).slice(0, 9).join();
                  const wrong = [
                    keys !== ['cpu_usage', ...NUMBERS, 'all_processes'].join() && 'key order',
                    !(s.cpu_usage === null || typeof s.cpu_usage === 'number') && 'cpu_usage',
                    ...NUMBERS.filter((k) => !Number.isInteger(s[k]) || s[k] < 0),
                    !Array.isArray(s.all_processes) && 'all_processes',
                    Array.isArray(s.all_processes) && s.all_processes.some((p) =>
                        !Number.isInteger(p.ppid) || typeof p.user !== 'string') && 'ppid or user',
                  ].filter(Boolean);
                  if (wrong.length) {
                    window.__e2eBroken.push({sampled_at: s.sampled_at, wrong,
                                             view: document.querySelector('[aria-current=page]')?.textContent,
                                             visibility: document.visibilityState});
                  }
                });""")
            reply = self.invoke("plugin:event|listen", {"event": "metrics-update", "handler": 777777})
            self.assertTrue(reply and reply["ok"], f"listen refused: {reply}")
        return self.session.script("return window.__e2eSamples")

    def broken_samples(self):
        """The metrics-update records seen so far whose first nine keys are not the record's, in
        its order and with its types (the process list an array in every one, each process with
        a whole-number ppid and a user text)."""
        return self.session.script("return window.__e2eBroken || []")

    def wait_for_sample(self, timeout=20):
        """Returns once the next sample has arrived and the page has had time to draw it; samples
        come 2 s apart, so the short pause never runs into the one after."""
        before = self.samples_seen()
        wait_for(lambda: self.samples_seen() > before, timeout=timeout, what="a new sample")
        time.sleep(0.4)

    def screenshot(self, name):
        path = os.path.join(SCREENSHOTS, f"{name}.png")
        self.session.screenshot(path)
        return path

    # The page's own bridge, spoken from the test: the same DOM events that page/src/bridge.ts uses.
    INVOKE = """
        const [cmd, args, wait, done] = arguments;
        const id = 900000 + Math.floor(Math.random() * 100000);
        const onResponse = (e) => {
          const reply = JSON.parse(e.detail);
          if (reply.id !== id) return;
          window.removeEventListener('halvix-ipc-response', onResponse);
          done(reply);
        };
        window.addEventListener('halvix-ipc-response', onResponse);
        window.dispatchEvent(new CustomEvent('halvix-ipc-request',
            {detail: JSON.stringify({id, cmd, args})}));
        setTimeout(() => done(null), wait);"""

    def invoke(self, cmd, args=None, wait_ms=3000):
        """The bridge's answer to one request, or None when nothing answers within wait_ms."""
        return self.session.async_script(self.INVOKE, cmd, args or {}, wait_ms)
