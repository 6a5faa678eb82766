"""Stop, continue, a chosen signal and a lower priority from the row menu in the real window, on
children of this test: a stopped burner shows Stopped and uses no processor time until it
continues; a priority is read back from /proc and never raised; a signal chosen by keyboard
reaches the process; two picked rows are stopped and continued together after one confirmation
that lists them; another user's process is refused every action. And what a process holds, as
the details panel lists it: a removed file, a pipe, a TCP listener on loopback and a UDP socket."""

import os
import random
import signal
import string
import subprocess
import sys
import tempfile
import json
import time
import unittest

from harness import DrivenApp, pid_alive
from holder import HOLDER
from webdriver import wait_for

ARROW_DOWN, SHIFT, RELEASE = "\ue015", "\ue008", "\ue000"
TAB, ENTER, CTRL, F10 = "\ue004", "\ue007", "\ue009", "\ue03a"
ROWS = "[data-testid=processes-view] tbody tr.process-row"
ACTIONS = ["Stop process", "Continue process", "Send signal…", "Priority: Very low",
           "Priority: Low", "Priority: Normal"]

# The child names itself, so that the search finds it and nothing else; it burns a processor.
CHILD = """
import sys
open('/proc/self/comm', 'w').write(sys.argv[1])
print('ready', flush=True)
while True:
    pass
"""

# The child names itself and says which signal it got, each time it gets one.
SIGNALLED = """
import signal, sys, time
open('/proc/self/comm', 'w').write(sys.argv[1])
for name in ('SIGUSR1', 'SIGHUP'):
    signal.signal(getattr(signal, name), lambda number, _: print(signal.Signals(number).name, flush=True))
print('ready', flush=True)
while True:
    time.sleep(1)
"""


# Each list's drawn rows, each row as its cells' texts.
LIST_ROWS = """
return [...document.querySelectorAll(`[data-testid=holdings-${arguments[0]}] [role=option]`)]
  .map(r => ({cells: [...r.children].map(c => c.textContent), deleted: 'deleted' in r.dataset}));"""

# Three levels, each started by the one above it: each writes its level to the log when asked to
# end, and the lowest one ignores the request.
TREE = """
import os, signal, subprocess, sys, time
prefix, level, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
open('/proc/self/comm', 'w').write(prefix + str(level))
if level == 3:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
else:
    def ended(*_):
        with open(log, 'a') as f:
            f.write(f'{level}\\n')
        sys.exit(0)
    signal.signal(signal.SIGTERM, ended)
    subprocess.Popen([sys.executable, '-c', sys.argv[4], prefix, str(level + 1), log, sys.argv[4]])
print('ready', flush=True)
while True:
    time.sleep(1)
"""


def unique(prefix):
    return prefix + "".join(random.choices(string.ascii_lowercase, k=5))


def stat_fields(pid):
    """/proc/PID/stat from the state on: index 0 is the state (field 3)."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()


def ticks(pid):
    fields = stat_fields(pid)
    return int(fields[11]) + int(fields[12])  # utime and stime (fields 14 and 15)


class ProcessActions(DrivenApp):
    def setUp(self):
        self.children = []
        self.tree_prefix = None
        self.session.navigate("halvix://localhost/")
        wait_for(lambda: self.footer_status(), timeout=15, what="the first sample")
        self.click_tab("Processes")

    def tearDown(self):
        # What a tree left running, found by its name.
        for pid in filter(str.isdigit, os.listdir("/proc") if self.tree_prefix else []):
            try:
                if open(f"/proc/{pid}/comm").read().startswith(self.tree_prefix):
                    os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
        for child in self.children:
            child.kill()
            child.wait()
            child.stdout.close()

    def start_child(self, name, as_nobody=False, program=CHILD):
        command = [sys.executable, "-c", program, name]
        if as_nobody:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        child = subprocess.Popen(command, stdout=subprocess.PIPE)
        self.children.append(child)
        self.assertEqual(child.stdout.readline().strip(), b"ready")
        return child

    def show_only(self, prefix, count):
        box = self.session.find("input[aria-label='Find a process']")
        box.clear()
        box.send_keys(prefix)
        wait_for(lambda: len(self.session.find_all(ROWS)) == count, timeout=15,
                 what=f"{count} rows of {prefix}")
        return self.session.find_all(ROWS)

    def press(self, *keys):
        """Each key pressed and released where the focus is, as a keyboard types them."""
        steps = [{"type": kind, "value": k} for k in keys for kind in ("keyDown", "keyUp")]
        self.session.call("POST", "/actions",
                          {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})
        self.session.call("DELETE", "/actions")

    def menu_items(self, row):
        row.context_click()
        menu = self.session.find("[role=menu]")
        return {i.text.strip(): i for i in menu.find_all("[role=menuitem]")}

    def choose(self, row, label):
        self.menu_items(row)[label].click()

    def notice_lines(self, count):
        return wait_for(lambda: self.session.script("""
            const lines = [...document.querySelectorAll('[data-testid=end-notice-line]')];
            return lines.length === arguments[0] && lines.every(l => l.dataset.state !== 'sending')
              ? lines.map(l => l.textContent) : null;""", count), timeout=10, what="the answers")

    def state_cell(self):
        return self.text(f"{ROWS} .state-cell").strip()

    def test_a_stopped_burner_shows_stopped_and_runs_no_more_until_it_continues(self):
        name = unique("hvstop")
        child = self.start_child(name)
        [row] = self.show_only(name, 1)
        self.choose(row, "Stop process")
        self.assertEqual(self.notice_lines(1), [f"{name} (pid {child.pid}) is stopped."])
        self.assertEqual(stat_fields(child.pid)[0], "T")
        wait_for(lambda: self.state_cell() == "Stopped", timeout=10, what="the state Stopped")
        before = ticks(child.pid)
        time.sleep(4)
        self.assertEqual(ticks(child.pid), before, "a stopped process used processor time")
        self.screenshot("process-stopped-dark")

        self.choose(self.session.find(ROWS), "Continue process")
        self.assertEqual(self.notice_lines(1), [f"{name} (pid {child.pid}) runs on."])
        wait_for(lambda: ticks(child.pid) > before, timeout=5, what="it to run on")
        wait_for(lambda: self.state_cell() == "Running", timeout=10, what="the state Running")

    def test_a_priority_is_lowered_as_read_back_from_proc_and_never_raised(self):
        name = unique("hvnice")
        child = self.start_child(name)
        [row] = self.show_only(name, 1)
        self.choose(row, "Priority: Low")
        self.assertEqual(self.notice_lines(1), [f"{name} (pid {child.pid}) now runs at Low priority."])
        self.assertEqual(stat_fields(child.pid)[16], "10")  # nice, field 19
        self.choose(self.session.find(ROWS), "Priority: Normal")
        self.assertEqual(self.notice_lines(1), [
            f"{name} (pid {child.pid}) did not get Normal priority: raising a process's priority "
            "needs rights that halvix never asks for; it only lowers one."])
        self.assertEqual(stat_fields(child.pid)[16], "10")

    def confirm(self, title, names, button):
        """The open confirmation's text, once it names `title` and lists `names`; then `button`."""
        text = wait_for(lambda: self.text("[role=dialog]"), timeout=5, what="the confirmation")
        self.assertIn(title, text)
        listed = self.texts("[role=dialog] [data-testid=end-list] li")
        self.assertEqual(sorted(listed), sorted(names))
        [go] = [b for b in self.session.find_all("[role=dialog] button") if b.text.strip() == button]
        return go

    def test_two_picked_rows_are_stopped_and_continued_together_after_one_confirmation(self):
        prefix = unique("hvpair")
        first, second = self.start_child(prefix + "a"), self.start_child(prefix + "b")
        rows = self.show_only(prefix, 2)
        table = self.session.find("[data-testid=process-scroll]")
        # The first row, then Shift+Down to the second (Shift stays down until released).
        table.send_keys(ARROW_DOWN)
        table.send_keys(SHIFT + ARROW_DOWN + RELEASE)
        items = self.menu_items(rows[1])
        self.assertIn("Stop 2 processes…", items)
        self.screenshot("process-actions-menu-dark")
        items["Stop 2 processes…"].click()
        names = [f"{prefix}{c} (pid {p.pid})" for c, p in (("a", first), ("b", second))]
        go = self.confirm("Stop 2 processes", names, "Stop")
        # Nothing is stopped before the user says so.
        for child in (first, second):
            self.assertEqual(stat_fields(child.pid)[0], "R")
        self.screenshot("process-stop-confirmation-dark")
        go.click()
        self.assertEqual(len(self.notice_lines(2)), 2)
        for child in (first, second):
            self.assertEqual(stat_fields(child.pid)[0], "T")
        # By keyboard this time: Ctrl+A picks both rows the search leaves, Shift+F10 opens the menu.
        # (WebDriver's right-click ends in a left click here, which picked one row again.)
        table.send_keys(CTRL + "a" + RELEASE)
        table.send_keys(SHIFT + F10 + RELEASE)
        items = {i.text.strip(): i for i in self.session.find_all("[role=menu] [role=menuitem]")}
        self.assertIn("Continue 2 processes…", items, list(items))
        items["Continue 2 processes…"].click()
        self.confirm("Continue 2 processes", names, "Continue").click()
        self.assertEqual(sorted(self.notice_lines(2)), sorted(f"{n} runs on." for n in names))
        for child in (first, second):
            wait_for(lambda: stat_fields(child.pid)[0] == "R", timeout=5, what="it to run on")

    def test_a_signal_chosen_by_keyboard_reaches_the_process(self):
        name = unique("hvsig")
        child = self.start_child(name, program=SIGNALLED)
        self.show_only(name, 1)
        table = self.session.find("[data-testid=process-scroll]")
        table.send_keys(ARROW_DOWN)
        table.send_keys(SHIFT + F10 + RELEASE)
        self.session.find("[role=menu]")
        focused = lambda: self.session.script("return document.activeElement.textContent")
        # Details, Stop, Continue, then Send signal…: the arrows walk the menu.
        self.press(ARROW_DOWN, ARROW_DOWN, ARROW_DOWN)
        self.assertEqual(focused(), "Send signal…")
        self.press(ENTER)
        dialog = wait_for(lambda: self.text("[role=dialog]"), timeout=5, what="the signal choice")
        self.assertIn(f"Send a signal to {name}", dialog)
        chosen = lambda: self.session.script("return document.activeElement.value")
        self.assertEqual(chosen(), "SIGTERM")
        # SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGKILL, SIGUSR1: five down.
        self.press(*[ARROW_DOWN] * 5)
        self.assertEqual(chosen(), "SIGUSR1")
        self.screenshot("process-signal-choice-dark")
        self.press(TAB, TAB)  # past Cancel
        self.assertEqual(focused(), "Send")
        self.press(ENTER)
        self.assertEqual(self.notice_lines(1), [f"{name} (pid {child.pid}) got SIGUSR1."])
        self.assertEqual(child.stdout.readline().strip(), b"SIGUSR1")
        self.assertTrue(pid_alive(child.pid), "SIGUSR1 ended a process that handles it")

    def test_a_tree_of_three_levels_is_ended_children_first_and_a_stubborn_child_reported(self):
        prefix = unique("hvtree")
        log = os.path.join(tempfile.mkdtemp(), "ended")
        top = subprocess.Popen([sys.executable, "-c", TREE, prefix, "1", log, TREE],
                               stdout=subprocess.PIPE)
        self.children.append(top)
        self.assertEqual(top.stdout.readline().strip(), b"ready")
        self.tree_prefix = prefix
        rows = self.show_only(prefix, 3)
        names = self.session.script(
            "return [...document.querySelectorAll(arguments[0])]"
            ".map(r => r.querySelector('[title]').getAttribute('title'));", ROWS)
        top_row = rows[names.index(prefix + "1")]
        items = self.menu_items(top_row)
        self.assertIn("End process tree (3)…", items, list(items))
        items["End process tree (3)…"].click()
        text = wait_for(lambda: self.text("[role=dialog]"), timeout=5, what="the confirmation")
        self.assertIn(f"End the tree of {prefix}1: 3 processes", text)
        for level in (1, 2, 3):
            self.assertIn(prefix + str(level), text)
        self.screenshot("process-tree-confirmation-dark")
        self.session.find("[role=dialog] button.bg-hv-error").click()  # End
        self.assertEqual(top.wait(timeout=10), 0)
        stubborn = wait_for(lambda: self.session.script("""
            return [...document.querySelectorAll('[data-testid=end-notice-line]')]
              .map(l => l.textContent).find(t => t.includes('is still running')) || null;"""),
            timeout=15, what="the stubborn one reported")
        self.assertIn(prefix + "3", stubborn)
        with open(log) as f:
            self.assertEqual(f.read().split(), ["2", "1"])  # the middle one before the top one

    def open_list(self, id, heading):
        """Opens the details panel's list `heading` and returns its rows once they are read."""
        self.session.find(f"[data-testid=holdings-{id}] button[aria-expanded]").click()
        failed = f"[data-testid=holdings-{id}] [data-testid=holdings-failed]"
        rows = wait_for(lambda: self.session.script(LIST_ROWS, id) or
                        self.session.find_all(failed), timeout=10, what=f"the rows of {heading}")
        self.assertIsInstance(rows[0], dict, f"{heading} failed: {self.text(failed)}")
        return rows

    def show_list(self, id):
        """The list scrolled to the top of its panel, for the screenshot."""
        self.session.script("document.querySelector(arguments[0]).scrollIntoView({block: 'start'})",
                            f"[data-testid=holdings-{id}]")

    def filter_list(self, id, text, count):
        """The list's rows once its filter, given `text`, leaves `count` of them."""
        self.session.find(f"[data-testid=holdings-{id}] input[type=search]").send_keys(text)
        def left():
            rows = self.session.script(LIST_ROWS, id)
            return rows if len(rows) == count else None
        return wait_for(left, timeout=5, what=f"{count} rows holding {text}")

    def test_the_details_list_what_a_process_holds(self):
        name = unique("hvheld")
        child = subprocess.Popen([sys.executable, "-c", HOLDER, name], stdout=subprocess.PIPE)
        self.children.append(child)
        held = json.loads(child.stdout.readline())
        self.show_only(name, 1)
        table = self.session.find("[data-testid=process-scroll]")
        table.send_keys(ARROW_DOWN + ENTER)
        wait_for(lambda: self.session.find_all("[data-testid=holdings-files]"), timeout=10,
                 what="the details")

        files = self.open_list("files", "Open files")
        by_fd = {int(r["cells"][0]): r for r in files}
        self.assertEqual(by_fd[held["fd"]]["cells"][1:3], ["file", "deleted" + held["path"]])
        self.assertTrue(by_fd[held["fd"]]["deleted"])
        read_end, write_end = held["pipe"]
        self.assertEqual(by_fd[read_end]["cells"][1], "pipe")
        self.assertEqual((by_fd[write_end]["cells"][1], by_fd[write_end]["cells"][3]), ("pipe", "w"))
        self.assertGreaterEqual(sum(r["cells"][1] == "socket" for r in files), 2)
        self.show_list("files")
        self.screenshot("holdings-files-dark")

        connections = self.open_list("connections", "Connections")
        self.assertIn(["tcp", f"127.0.0.1:{held['tcp'][1]}", "*", "listen"],
                      [r["cells"] for r in connections])
        self.assertIn(["udp", f"127.0.0.1:{held['udp'][1]}", "*", "unconnected"],
                      [r["cells"] for r in connections])
        # The listener comes first.
        self.assertEqual(connections[0]["cells"][3], "listen")
        self.show_list("connections")
        self.screenshot("holdings-connections-dark")

        self.open_list("maps", "Memory maps")
        [mapped] = self.filter_list("maps", "hvheld", 1)
        self.assertTrue(mapped["deleted"])
        self.assertEqual(mapped["cells"][0], "deleted" + held["path"])
        self.assertEqual(mapped["cells"][1], "64 KB")  # resident: every page was written
        self.show_list("maps")
        self.screenshot("holdings-maps-dark")

    @unittest.skipUnless(os.geteuid() == 0, "starting a process as nobody needs root")
    def test_another_users_process_is_refused_every_action(self):
        name = unique("hvnobody")
        child = self.start_child(name, as_nobody=True)
        [row] = self.show_only(name, 1)
        items = self.menu_items(row)
        for label in ACTIONS:
            self.assertIsNotNone(items[label].attribute("disabled"), label)
            self.assertEqual(
                items[label].attribute("title"),
                "the process belongs to another user; halvix acts only on your own processes")
        self.assertEqual(stat_fields(child.pid)[0], "R")


    @unittest.skipUnless(os.geteuid() == 0, "starting a process as nobody needs root")
    def test_another_users_lists_say_what_is_withheld_instead_of_showing_nothing(self):
        name = unique("hvnobody")
        self.start_child(name, as_nobody=True)
        self.show_only(name, 1)
        self.session.find("[data-testid=process-scroll]").send_keys(ARROW_DOWN + ENTER)
        for id, noun, empty in (("files", "files", "No open files"),
                                ("connections", "connections", "No connections"),
                                ("maps", "memory maps", "No memory maps")):
            section = f"[data-testid=holdings-{id}]"
            wait_for(lambda: self.session.find_all(section), timeout=10, what="the details")
            self.session.find(f"{section} button[aria-expanded]").click()
            note = wait_for(lambda: self.session.text_of(f"{section} [role=note]"), timeout=10,
                            what=f"what is withheld of the {noun}")
            self.assertEqual(note, f"halvix cannot see the {noun} of another user's process.")
            self.assertEqual(self.text(f"{section} [data-testid=holdings-empty]"), empty)
        self.screenshot("holdings-withheld-dark")


if __name__ == "__main__":
    unittest.main()
