"""The details panel of a process given 100,000 arguments, in the real window: it opens, says
that it shows the start of the command line, offers no Copy of it, draws only the arguments in
view, and the page stays responsive while it is open."""

import os
import random
import string
import subprocess
import sys
import time
import unittest

from harness import DrivenApp, children_of
from webdriver import wait_for

ENTER = "\ue007"
ARGUMENTS = 100_000

# The child names itself, so that the search finds it and nothing else, and sleeps.
CHILD = """
import sys, time
open('/proc/self/comm', 'w').write(sys.argv[1])
print('ready', flush=True)
time.sleep(600)
"""


def cpu_seconds(pid):
    """User and system time that `pid` has used so far, in seconds."""
    with open(f"/proc/{pid}/stat", "rb") as stat:
        fields = stat.read().rsplit(b")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class HugeCommandLine(DrivenApp):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.name = "hvd" + "".join(random.choices(string.ascii_lowercase, k=5))
        cls.child = subprocess.Popen(
            [sys.executable, "-c", CHILD, cls.name] + [""] * ARGUMENTS, stdout=subprocess.PIPE)
        assert cls.child.stdout.readline().strip() == b"ready"

    @classmethod
    def tearDownClass(cls):
        cls.child.kill()
        cls.child.wait()
        super().tearDownClass()

    def web_process(self):
        """The web view's process that draws the page: the busiest WebKit child of halvix."""
        found = []
        for pid in children_of(self.app_pid()):
            with open(f"/proc/{pid}/comm", errors="replace") as comm:
                if comm.read().strip().startswith("WebKitWebProces"):
                    found.append(pid)
        self.assertTrue(found, "no web process under halvix")
        return max(found, key=cpu_seconds)

    def test_the_panel_draws_and_the_page_stays_responsive(self):
        self.session.navigate("halvix://localhost/")
        wait_for(lambda: self.footer_status(), timeout=15, what="the first sample")
        self.click_tab("Processes")
        box = self.session.find("input[aria-label='Find a process']")
        box.send_keys(self.name)
        row = wait_for(lambda: next(iter(self.session.find_all(
            f"tbody tr.process-row [title='{self.name}']")), None),
            timeout=15, what=f"the row of {self.name}")
        row.click()
        self.session.find("[data-testid=process-scroll]").send_keys(ENTER)
        cut = wait_for(lambda: self.text("[data-testid=details-args-cut]"), timeout=15,
                       what="the details")
        # python3, -c, the program, the name, then the empty arguments.
        self.assertIn(f"of {ARGUMENTS + 4:,} arguments", cut)
        drawn = self.session.script(
            "return document.querySelectorAll('[data-testid=details-args] li').length;")
        self.assertLess(drawn, 100, "arguments drawn beyond those in view")
        copy = self.session.script("""
            const b = [...document.querySelectorAll('[data-testid=process-details] button')]
              .find(b => b.textContent.trim() === 'Copy');
            return b ? [b.disabled, b.title] : null;""")
        self.assertTrue(copy and copy[0], copy)
        self.assertIn("cut", copy[1])
        self.screenshot("details-huge-command-line-dark")
        self.session.find("header > button").click()  # the theme toggle
        self.session.script("return new Promise(r => setTimeout(r, 1500))")  # its fade ends
        self.screenshot("details-huge-command-line-light")

        # Open for three clock ticks and a sample or more: each round trip to the page answers
        # at once, and the web process stays mostly idle.
        web = self.web_process()
        used = cpu_seconds(web)
        began = time.monotonic()
        slowest = 0.0
        while time.monotonic() - began < 5:
            start = time.monotonic()
            self.assertEqual(self.session.script("return 1 + 1;"), 2)
            slowest = max(slowest, time.monotonic() - start)
            time.sleep(0.2)
        share = (cpu_seconds(web) - used) / (time.monotonic() - began)
        self.assertLess(slowest, 1.0, "a round trip to the page while the panel is open")
        self.assertLess(share, 0.3, "of a core used by the web process while the panel is open")
        self.assertIsNotNone(self.session.find("[data-testid=process-details]"))


if __name__ == "__main__":
    unittest.main()
