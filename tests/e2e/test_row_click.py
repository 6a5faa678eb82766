"""A click on a process's name in the real window at 800 px, then Enter: the row is selected and
its details open, and nothing is signalled, whatever the row's buttons offer."""

import random
import string
import subprocess
import sys
import time

from harness import DrivenApp
from webdriver import wait_for

ENTER = "\ue007"

# The child names itself, so that the search finds it and nothing else, and would say so if it
# were signalled.
CHILD = """
import signal, sys, time
open('/proc/self/comm', 'w').write(sys.argv[1])
def told(number, frame):
    print('signalled', number, flush=True)
    sys.exit(0)
signal.signal(signal.SIGTERM, told)
print('ready', flush=True)
time.sleep(600)
"""


class RowClick(DrivenApp):
    def setUp(self):
        self.session.navigate("halvix://localhost/")
        wait_for(lambda: self.footer_status(), timeout=15, what="the first sample")
        self.click_tab("Processes")
        self.name = "hvclick" + "".join(random.choices(string.ascii_lowercase, k=5))
        self.child = subprocess.Popen([sys.executable, "-c", CHILD, self.name],
                                      stdout=subprocess.PIPE)
        self.assertEqual(self.child.stdout.readline().strip(), b"ready")

    def tearDown(self):
        if self.child.poll() is None:
            self.child.kill()
            self.child.wait()

    def test_a_click_on_the_name_and_enter_open_the_details_and_signal_nothing(self):
        width = self.session.script("return window.innerWidth")
        self.assertLessEqual(width, 800, "the window opens 800 px wide")
        box = self.session.find("input[aria-label='Find a process']")
        box.clear()
        box.send_keys(self.name)
        name_cell = f"tbody tr.process-row .process-name[title='{self.name}']"
        wait_for(lambda: self.session.script(
            "return !!document.querySelector(arguments[0])", name_cell),
            timeout=15, what="the child's row")
        # The row under the pointer shows its buttons: none of them lies over the name.
        name = self.session.find(name_cell)
        name.hover()
        self.assertTrue(self.session.script("""
            const name = document.querySelector(arguments[0]).getBoundingClientRect();
            const buttons = [...document.querySelector(arguments[0]).closest('tr')
                .querySelectorAll('button')].map(b => b.getBoundingClientRect());
            return buttons.length === 2 && buttons.every(b =>
                b.left >= name.right || b.right <= name.left ||
                b.top >= name.bottom || b.bottom <= name.top);""", name_cell))
        name.click()
        self.assertEqual(self.session.script(
            "return document.querySelector(arguments[0]).closest('tr').getAttribute('aria-selected')",
            name_cell), "true")
        self.session.find("[data-testid=process-scroll]").send_keys(ENTER)
        wait_for(lambda: self.session.script(
            "return !!document.querySelector('[data-testid=process-details]')"),
            timeout=5, what="the details panel")
        self.assertFalse(self.session.script("return !!document.querySelector('[role=dialog]')"))
        self.screenshot("row-click-details-800-dark")
        # A sample or two later the child has heard nothing and still runs.
        time.sleep(4.5)
        self.assertIsNone(self.child.poll(), "the child was signalled")
        self.assertIn(self.name, self.session.script(
            "return document.querySelector('[data-testid=process-details]').textContent"))


if __name__ == "__main__":
    import unittest
    unittest.main()
