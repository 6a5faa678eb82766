"""A process whose first thread has exited while another runs on, in the real window: the kernel
shows that first thread as a zombie with no memory, yet the row shows the group running with its
200 MB, its details are read, and End ends it."""

import os
import random
import signal
import string
import subprocess
import sys

from harness import DrivenApp
from webdriver import wait_for

ENTER = "\ue007"

# The child names itself, holds 200 MB in a thread that keeps a processor busy, and then its
# first thread exits alone (the exit system call, as pthread_exit ends; ctypes lets go of the
# interpreter's lock for the call, so the other thread runs on).
CHILD = """
import ctypes, os, sys, threading
open('/proc/self/comm', 'w').write(sys.argv[1])
held = b'\\x01' * (200 << 20)
def spin():
    while True:
        pass
threading.Thread(target=spin).start()
print('ready', flush=True)
ctypes.CDLL(None).syscall({'x86_64': 60, 'aarch64': 93}[os.uname().machine], 0)
"""


def stat_state(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


class FirstThreadExited(DrivenApp):
    def setUp(self):
        self.session.navigate("halvix://localhost/")
        wait_for(lambda: self.footer_status(), timeout=15, what="the first sample")
        self.click_tab("Processes")
        self.name = "hvleader" + "".join(random.choices(string.ascii_lowercase, k=5))
        self.child = subprocess.Popen([sys.executable, "-c", CHILD, self.name],
                                      stdout=subprocess.PIPE)
        self.assertEqual(self.child.stdout.readline().strip(), b"ready")
        wait_for(lambda: stat_state(self.child.pid) == "Z", timeout=10,
                 what="the first thread to exit")

    def tearDown(self):
        if self.child.poll() is None:
            self.child.kill()
            self.child.wait()

    def row(self):
        return self.session.script("""
            const name = document.querySelector(
                `tbody tr.process-row .process-name[title='${arguments[0]}']`);
            const tr = name && name.closest('tr');
            return tr && {state: tr.querySelector('.state-cell').textContent.trim(),
                          memory: tr.children[3].textContent.trim()};""", self.name)

    def test_the_group_shows_running_with_its_memory_and_its_details(self):
        box = self.session.find("input[aria-label='Find a process']")
        box.clear()
        box.send_keys(self.name)
        # The kernel's stat of the pid still reads 'Z' throughout.
        row = wait_for(lambda: (r := self.row()) and r["state"] == "Running" and r,
                       timeout=20, what="the row to show the group running")
        self.assertEqual(stat_state(self.child.pid), "Z")
        number, unit = row["memory"].split()
        self.assertEqual(unit, "MB", row)
        self.assertGreaterEqual(float(number), 190, row)

        name_cell = f"tbody tr.process-row .process-name[title='{self.name}']"
        self.session.find(name_cell).click()
        self.session.find("[data-testid=process-scroll]").send_keys(ENTER)
        arguments = wait_for(lambda: self.texts("[data-testid=details-args] li") or None,
                             timeout=10, what="the details' arguments")
        self.assertEqual(arguments[:2], [sys.executable, "-c"])
        self.assertEqual(self.text("[data-testid=details-exe]"), os.path.realpath(sys.executable))
        self.assertIsNone(self.text("[data-testid=details-ended]"))
        self.screenshot("process-first-thread-exited")

        # End is offered and reaches it as any other process: the row's menu (the panel lies
        # over the row's buttons at this width), then End.
        self.session.find(name_cell).context_click()
        items = self.session.find("[role=menu]").find_all("[role=menuitem]")
        labels = [i.text.strip() for i in items]
        self.assertEqual(labels[0], "Details")
        items[labels.index("End process")].click()
        wait_for(lambda: self.session.script(
            "return !!document.querySelector('[role=dialog]')"), timeout=5,
            what="the confirmation")
        end = [b for b in self.session.find_all("[role=dialog] button") if b.text.strip() == "End"]
        self.assertEqual(len(end), 1)
        end[0].click()
        self.assertEqual(self.child.wait(timeout=10), -signal.SIGTERM)
        wait_for(lambda: self.text("[data-testid=details-ended]"), timeout=15,
                 what="the panel to say it ended")

if __name__ == "__main__":
    import unittest
    unittest.main()
