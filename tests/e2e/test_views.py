"""The Resources chart and the Processes table against the live machine."""

import os
import random
import string
import unittest

from harness import DrivenApp, parse_bytes
from webdriver import wait_for

# The line's path has one command per point: "M" for the first, then "L" (two points) or "C"
# (three or more) for each further one; a lone point draws "M x,yZ".
CHART_POINTS = """
    const line = document.querySelector('[data-testid=detail-cpu] [data-role=line]');
    if (!line) return 0;
    const d = line.getAttribute('d') || '';
    return (d.match(/[MLC]/g) || []).length;"""


class ResourcesChart(DrivenApp):
    def test_chart_gains_one_point_per_sample(self):
        wait_for(lambda: self.footer_status(), timeout=15, what="a first sample")
        self.click_tab("Resources")
        wait_for(lambda: self.session.script(CHART_POINTS) >= 1, what="the first point")
        self.wait_for_sample()
        seen = []
        for _ in range(3):
            before = self.session.script(CHART_POINTS)
            self.wait_for_sample()
            seen.append(self.session.script(CHART_POINTS) - before)
        self.assertEqual(seen, [1, 1, 1])
        self.screenshot("resources-live")


def rows(app):
    """The process rows as shown: name, processor text, memory text."""
    return app.session.script("""
        return [...document.querySelectorAll('[data-testid=processes-view] tbody tr.process-row')]
          .map(tr => [tr.cells[0].textContent.trim(), tr.cells[2].textContent.trim(),
                      tr.cells[3].textContent.trim()]);""")


class ProcessesTable(DrivenApp):
    @classmethod
    def setUpClass(cls):
        # A name that only this process carries, so the search has one right answer.
        cls.name = "hvprobe" + "".join(random.choices(string.ascii_lowercase, k=6))
        with open("/proc/self/comm", "w") as comm:
            comm.write(cls.name)
        super().setUpClass()

    def setUp(self):
        # A fresh view each time: the query and the sort start from their defaults.
        self.click_tab("Dashboard")
        self.click_tab("Processes")
        wait_for(lambda: len(rows(self)) > 1, timeout=15, what="the process list")

    def search(self, text):
        box = self.session.find("input[aria-label='Find a process']")
        box.clear()
        box.send_keys(text)

    def shown_names(self):
        return [name[1:] for name, _, _ in rows(self)]  # the first letter is the badge

    def test_lists_this_process_and_finds_it_by_name_and_pid(self):
        # Only the rows in view are drawn, and on a busy machine this idle process sorts far below
        # them: the search is what brings it into view.
        self.search(self.name[2:9].upper())  # any case, any part
        wait_for(lambda: self.shown_names() == [self.name], timeout=15, what="the search by name")
        pid = str(os.getpid())
        self.search(pid)
        wait_for(lambda: self.name in self.shown_names(), what="the search by pid")
        self.screenshot("processes-search-pid")
        self.search("no process is called this")
        wait_for(lambda: self.text("[data-testid=empty-row]") == "No processes found",
                 what="the empty result")

    def test_sorting_by_memory_puts_the_largest_first(self):
        self.session.find("button[data-sort=memory]").click()
        self.wait_for_sample()  # a whole new sample, sorted afresh
        memory = [parse_bytes(m) for _, _, m in rows(self)]
        self.assertGreater(len(memory), 1)
        self.assertEqual(memory, sorted(memory, reverse=True))
        self.assertEqual(self.session.script(
            "return document.querySelector('button[data-sort=memory]').closest('th')"
            ".getAttribute('aria-sort')"), "descending")


if __name__ == "__main__":
    unittest.main()
