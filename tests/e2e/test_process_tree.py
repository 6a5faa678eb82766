"""The process tree and the details of one process in the real window: three generations of
sleepers started by this test, with names of their own and arguments that hold spaces, quotes and
non-ASCII text; nested in tree mode, kept with their ancestors by a search, described exactly as
they were started, and said to have ended once they have. Screenshots in both themes."""

import os
import pwd
import random
import signal
import string
import subprocess
import sys
import unittest

from harness import DrivenApp
from webdriver import wait_for

ENTER = "\ue007"

# One generation: names itself, starts the next with the same program (from the environment)
# and the remaining names, says who it is and sleeps. Every generation writes to the test's pipe,
# which they share.
GENERATION = """
import os, subprocess, sys, time
open('/proc/self/comm', 'w').write(sys.argv[1])
rest = sys.argv[2:]
if rest and not rest[0].startswith('--'):
    subprocess.Popen([sys.executable, '-c', os.environ['HVT_GENERATION'], *rest])
print(sys.argv[1], flush=True)
time.sleep(600)
"""
# The last generation's arguments after its name (the first marks the end of the names): what the
# details panel must show as given.
ODD_ARGUMENTS = ["--two words", 'say "hi"', "\u00e9t\u00e9 \u2713", ""]

# Each row: its name, its level in the tree, and whether the name is shown whole.
ROWS = """
    return [...document.querySelectorAll('[data-testid=processes-view] tbody tr.process-row')]
      .map(tr => {
        const name = tr.querySelector('.process-name');
        return [name.textContent, Number(tr.getAttribute('aria-level')),
                name.scrollWidth <= name.clientWidth];
      });"""


def unique(prefix):
    return prefix + "".join(random.choices(string.ascii_lowercase, k=5))


class ProcessTree(DrivenApp):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        family = unique("hvt")
        cls.names = [family + "a", family + "b", family + "c"]
        cls.top = subprocess.Popen([sys.executable, "-c", GENERATION, *cls.names, *ODD_ARGUMENTS],
                                   stdout=subprocess.PIPE,
                                   env=dict(os.environ, HVT_GENERATION=GENERATION))
        said = sorted(cls.top.stdout.readline().decode().strip() for _ in cls.names)
        assert said == sorted(cls.names), said

    @classmethod
    def tearDownClass(cls):
        for pid in cls.family_pids().values():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        cls.top.wait()
        super().tearDownClass()

    @classmethod
    def family_pids(cls):
        found = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/comm", errors="replace") as comm:
                        name = comm.read().strip()
                except OSError:
                    continue
                if name in cls.names:
                    found[name] = int(entry)
        return found

    def setUp(self):
        # A fresh view: the list, no query, no selection, no panel.
        self.session.navigate("halvix://localhost/")
        wait_for(lambda: self.footer_status(), timeout=15, what="the first sample")
        self.choose_theme()
        self.click_tab("Processes")
        self.session.find("[data-testid=tree-toggle]").click()

    def choose_theme(self):
        """Every start is in the dark theme."""

    def search(self, text):
        box = self.session.find("input[aria-label='Find a process']")
        box.clear()
        box.send_keys(text)

    def rows(self):
        return self.session.script(ROWS)

    def family_rows(self):
        """The rows from the first of the family on: (name, level, shown whole)."""
        rows = self.rows()
        names = [name for name, _, _ in rows]
        return rows[names.index(self.names[0]):] if self.names[0] in names else []

    def open_details(self, name):
        row = wait_for(lambda: next(
            (r for r in self.session.find_all("tbody tr.process-row")
             if r.find_all(f"[title$='{name}']")), None), timeout=15, what=f"the row of {name}")
        row.click()
        self.session.find("[data-testid=process-scroll]").send_keys(ENTER)
        return wait_for(lambda: self.text("[data-testid=details-args]") is not None and
                        self.session.find("[data-testid=process-details]"),
                        timeout=10, what="the details")

    def test_tree_mode_nests_the_generations_in_order(self):
        self.search(self.names[0][:-1])
        family = wait_for(lambda: len(self.family_rows()) == 3 and self.family_rows(),
                          timeout=15, what="the three generations")
        self.assertEqual([name for name, _, _ in family], self.names)
        # Each one level deeper than its parent.
        level = [depth for _, depth, _ in family]
        self.assertEqual([level[1] - level[0], level[2] - level[1]], [1, 1], family)
        # A search keeps every ancestor: the family's own (this test and its parents) above it.
        self.assertGreater(len(self.rows()), 3)

    def test_a_search_for_the_grandchild_keeps_its_two_ancestors(self):
        self.search(self.names[2])
        family = wait_for(lambda: len(self.family_rows()) == 3 and self.family_rows(),
                          timeout=15, what="the grandchild and its ancestors")
        self.assertEqual([name for name, _, _ in family], self.names)
        self.assertEqual(self.rows()[-1][0], self.names[2])
        # However deep the family sits under this test's ancestors, every name fits in its row.
        self.assertEqual([whole for _, _, whole in family], [True] * 3, family)
        # The columns that make room for the names leave the header on one line.
        tops = self.session.script("""
            return [...document.querySelectorAll('[data-testid=processes-view] thead th')]
              .filter(th => th.offsetParent !== null)
              .map(th => th.getBoundingClientRect().top);""")
        self.assertEqual(len(set(tops)), 1, tops)
        # The family at the foot of its ancestors, in view for the screenshot.
        self.session.script(
            "document.querySelector('[data-testid=process-scroll]').scrollTop = 1e6;")
        self.wait_for_sample()
        self.screenshot("process-tree-dark")

    def test_details_show_each_argument_as_given_then_that_it_ended(self):
        pids = self.family_pids()
        self.search(self.names[2])
        self.open_details(self.names[2])
        arguments = self.texts("[data-testid=details-args] li")
        self.assertEqual(arguments, [sys.executable, "-c", GENERATION, self.names[2],
                                     *ODD_ARGUMENTS])
        self.assertEqual(self.text("[data-testid=details-user]"), pwd.getpwuid(os.getuid()).pw_name)
        self.assertEqual(self.text("[data-testid=details-exe]"), os.path.realpath(sys.executable))
        self.assertEqual(self.text("[data-testid=details-parent]"),
                         f"{self.names[1]} ({pids[self.names[1]]})")
        self.screenshot("process-details-dark")

        # Its parent does not collect it: it stays listed, as a zombie, which has ended too.
        os.kill(pids[self.names[2]], signal.SIGKILL)
        wait_for(lambda: self.text("[data-testid=details-ended]"), timeout=15,
                 what="the panel to say it ended")
        self.assertEqual(self.text("[data-testid=details-ended]"), "This process has ended.")

    def test_a_pid_with_another_start_time_is_never_described(self):
        # A pid cannot be made to pass to another process on demand; the start time the request
        # carries stands for the one the table showed before it did.
        pid = self.family_pids()[self.names[1]]
        with open(f"/proc/{pid}/stat") as stat:
            start = int(stat.read().rsplit(")", 1)[1].split()[19])
        shown = self.invoke("process_details", {"pid": pid, "start_time": start})
        self.assertTrue(shown and shown["ok"], shown)
        self.assertFalse(shown["payload"]["ended"])
        self.assertEqual(shown["payload"]["arguments"][3], self.names[1])
        for other in (start + 1, start - 1):
            reused = self.invoke("process_details", {"pid": pid, "start_time": other})
            self.assertEqual(reused and reused["payload"], {"ended": True}, reused)


class ProcessTreeLight(ProcessTree):
    """Tree mode and the details panel in the light theme, for a person to look at."""

    def choose_theme(self):
        self.session.find("header > button").click()  # the theme toggle
        wait_for(lambda: not self.session.script(
            "return document.documentElement.classList.contains('dark')"), what="the light theme")

    def screenshot(self, name):
        return super().screenshot(name.replace("-dark", "-light"))


    # Of the tests, the light theme repeats the two that take screenshots (unittest leaves out
    # what is not callable).
    test_tree_mode_nests_the_generations_in_order = None
    test_a_pid_with_another_start_time_is_never_described = None

if __name__ == "__main__":
    unittest.main()
