"""Who made a spike, in the real window: a processor burner started and ended during the chart's
two minutes is named under its points after it has ended, by its own name and pid, and marked
ended; a process still running is a link that opens it in Processes."""

import random
import string
import subprocess
import sys
import unittest

from harness import DrivenApp
from webdriver import ELEMENT, wait_for

# Names itself so that the page can tell it, and keeps four processors busy until killed (hashing
# lets go of the interpreter's lock), so that it stands above a build running beside the test.
BURNER = """
import hashlib, sys, threading
open('/proc/self/comm', 'w').write(sys.argv[1])
data = bytes(1 << 20)
def burn():
    while True:
        hashlib.sha256(data).digest()
for _ in range(4):
    threading.Thread(target=burn, daemon=True).start()
print('ready', flush=True)
threading.Event().wait()
"""

# Reads the note beneath the chart: its text, and each named process's pid, line and link.
NOTE = """
const note = document.querySelector('[data-testid=point-leaders]');
if (!note) return null;
return {text: note.textContent, lines: [...note.querySelectorAll('[data-testid=point-leader]')]
  .map(li => ({pid: Number(li.dataset.pid), text: li.textContent,
               link: li.querySelector('button') !== null}))};
"""


class HistoryLeaders(DrivenApp):
    def setUp(self):
        self.children = []
        self.session.navigate("halvix://localhost/")
        wait_for(lambda: self.footer_status(), timeout=15, what="the first sample")

    def tearDown(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
                child.wait()

    def start_burner(self, name):
        child = subprocess.Popen([sys.executable, "-c", BURNER, name], stdout=subprocess.PIPE)
        self.children.append(child)
        self.assertEqual(child.stdout.readline().strip(), b"ready")
        return child

    def listed(self, pid):
        """Whether the latest sample, as the page took it in, lists `pid`."""
        return self.session.script("""
            return [...document.querySelectorAll('[data-testid=processes-view] tbody .pid-cell')]
              .some(c => c.textContent === arguments[0]);""", str(pid))

    def hover_across(self, found):
        """Moves the pointer over the chart from right to left, a few pixels at a time, until the
        note beneath it satisfies `found`; returns that note or None."""
        svg = self.session.find("[data-testid=history-chart] svg")
        width = self.session.script(
            "return document.querySelector('[data-testid=history-chart] svg').clientWidth")
        for offset in range(width // 2 - 12, -width // 2 + 40, -4):
            self.session.call("POST", "/actions", {"actions": [{
                "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                "actions": [{"type": "pointerMove", "origin": {ELEMENT: svg.ref},
                             "x": offset, "y": 0}]}]})
            note = self.session.script(NOTE)
            if note and found(note):
                return note
        return None

    def test_a_burner_that_has_ended_is_named_under_its_points(self):
        name = "hvburn" + "".join(random.choices(string.ascii_lowercase, k=5))
        # The Processes view once, so that the test can see when samples list the burner.
        self.click_tab("Processes")
        box = self.session.find("input[aria-label='Find a process']")
        box.send_keys(name)
        burner = self.start_burner(name)
        wait_for(lambda: self.listed(burner.pid), timeout=15, what="a sample that lists the burner")
        # Two samples more, so that its share over a whole interval is in the history.
        self.wait_for_sample()
        self.wait_for_sample()
        burner.kill()
        burner.wait()
        wait_for(lambda: not self.listed(burner.pid), timeout=15, what="a sample without it")

        self.click_tab("Resources")

        def names_burner(note):
            return any(l["pid"] == burner.pid for l in note["lines"])
        note = self.hover_across(names_burner)
        self.assertIsNotNone(note, "no point of the processor's chart names the burner")
        line = next(l for l in note["lines"] if l["pid"] == burner.pid)
        self.assertIn(name, line["text"])
        self.assertIn("ended", line["text"])
        self.assertFalse(line["link"], "an ended process has no link")
        self.screenshot("history-leaders-dark")

        # A process still running is a link into Processes, where its row is selected.
        note = self.hover_across(lambda n: any(l["link"] for l in n["lines"]))
        self.assertIsNotNone(note, "no point names a process that still runs")
        running = next(l for l in note["lines"] if l["link"])
        self.session.find(
            f"[data-testid=point-leader][data-pid='{running['pid']}'] button").click()
        wait_for(lambda: self.session.script("""
            const row = document.querySelector('[data-testid=processes-view] tr[aria-selected=true]');
            return row && row.querySelector('.pid-cell').textContent === arguments[0];""",
            str(running["pid"])), timeout=10, what="its row selected in Processes")


if __name__ == "__main__":
    unittest.main()
