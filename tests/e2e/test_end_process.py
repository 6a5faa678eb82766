"""Ending a process from the table in the real window: a child of this test ended with End and
with Force end, by the row's button, the context menu and the keyboard; what will be refused
(another user's process, halvix itself, its web view) is not offered, says why, and stays
running."""

import os
import random
import signal
import string
import subprocess
import sys
import time
import unittest

from harness import DrivenApp, children_of, pid_alive
from webdriver import wait_for

ARROW_DOWN, DELETE, SHIFT, RELEASE = "\ue015", "\ue017", "\ue008", "\ue000"
ROW_BUTTON = "[data-testid=processes-view] tbody tr.process-row button[data-action=end]"
SELECTED_BUTTON = "[data-testid=processes-view] tbody tr[aria-selected=true] button[data-action=end]"

# The child names itself, so that the search finds it and nothing else, and sleeps; it may refuse
# to stop when asked.
CHILD = """
import signal, sys, time
open('/proc/self/comm', 'w').write(sys.argv[1])
if sys.argv[2] == 'stubborn':
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
print('ready', flush=True)
time.sleep(600)
"""


def comm_of(pid):
    with open(f"/proc/{pid}/comm") as comm:
        return comm.read().strip()


def unique(prefix):
    return prefix + "".join(random.choices(string.ascii_lowercase, k=5))


class EndProcess(DrivenApp):
    def setUp(self):
        self.children = []
        # A fresh page: no selection, no query, no menu, confirmation or notice left over.
        self.session.navigate("halvix://localhost/")
        wait_for(lambda: self.footer_status(), timeout=15, what="the first sample")
        self.click_tab("Processes")

    def tearDown(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
                child.wait()

    def start_child(self, name, stubborn=False, as_nobody=False):
        command = [sys.executable, "-c", CHILD, name, "stubborn" if stubborn else "plain"]
        if as_nobody:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        child = subprocess.Popen(command, stdout=subprocess.PIPE)
        self.children.append(child)
        self.assertEqual(child.stdout.readline().strip(), b"ready")
        return child

    # --- the page, as a person uses it -------------------------------------------------------

    def search(self, text):
        box = self.session.find("input[aria-label='Find a process']")
        box.clear()
        box.send_keys(text)

    def row_names(self):
        return self.session.script("""
            return [...document.querySelectorAll('[data-testid=processes-view] tbody tr.process-row')]
              .map(tr => tr.querySelector('[title]').getAttribute('title'));""")

    def only_row(self, name):
        """The one row the search for `name` leaves, once a sample lists it."""
        self.search(name)
        wait_for(lambda: self.row_names() == [name], timeout=15, what=f"the row of {name}")
        return self.session.find("[data-testid=processes-view] tbody tr.process-row")

    def dialog_text(self):
        return self.session.script(
            "const d = document.querySelector('[role=dialog]'); return d ? d.textContent : null;")

    def dialog_button(self, label):
        for button in self.session.find_all("[role=dialog] button"):
            if button.text.strip() == label:
                return button
        self.fail(f"no {label} button in the confirmation: {self.dialog_text()}")

    def notice(self, state):
        return wait_for(lambda: self.session.script(
            "const n = document.querySelector('[data-testid=end-notice]');"
            "return n && n.dataset.state === arguments[0] ? n.textContent : null;", state),
            timeout=15, what=f"a notice that reads {state}")

    def confirm_through_keyboard(self, pid):
        """Selects the only row with the arrow key and opens the confirmation with Delete."""
        table = self.session.find("[data-testid=process-scroll]")
        table.send_keys(ARROW_DOWN)
        table.send_keys(DELETE)
        text = wait_for(self.dialog_text, timeout=5, what="the confirmation")
        self.assertIn(f"(pid {pid})", text)
        return text

    def refusal_for_pid(self, pid):
        """Selects the row of `pid` (found by its PID cell) and returns why its End process
        button is disabled, or None when it is offered."""
        self.search(str(pid))

        def row_of_pid():
            at = self.session.script("""
                return [...document.querySelectorAll(
                    '[data-testid=processes-view] tbody tr.process-row .pid-cell')]
                  .findIndex(c => c.textContent === arguments[0]);""", str(pid))
            rows = self.session.find_all("[data-testid=processes-view] tbody tr.process-row")
            return rows[at] if at is not None and at >= 0 else None
        wait_for(row_of_pid, timeout=15, what=f"the row of pid {pid}").click()
        return self.session.script("""
            const b = document.querySelector(arguments[0]);
            return b.disabled ? b.title : null;""", SELECTED_BUTTON)

    # --- the tests ---------------------------------------------------------------------------

    def test_end_in_two_clicks_and_force_end_from_the_context_menu(self):
        name = unique("hvend")
        child = self.start_child(name)
        # The row under the pointer shows the button: one click on it, one on End.
        self.only_row(name).hover()
        self.session.find(ROW_BUTTON).click()
        text = wait_for(self.dialog_text, timeout=5, what="the confirmation")
        self.assertIn(name, text)
        self.assertIn(f"(pid {child.pid})", text)
        self.dialog_button("End").click()
        self.assertEqual(child.wait(timeout=10), -signal.SIGTERM)
        self.assertIn(f"{name} (pid {child.pid}) has ended.", self.notice("ended"))
        wait_for(lambda: self.row_names() == [], timeout=10, what="the row to go")

        name = unique("hvforce")
        child = self.start_child(name, stubborn=True)
        self.only_row(name).context_click()
        menu = self.session.find("[role=menu]")
        self.screenshot("end-process-menu-dark")
        items = menu.find_all("[role=menuitem]")
        # Details first, so that a quick pick never ends anything; End process last.
        labels = [i.text.strip() for i in items]
        self.assertEqual((labels[0], labels[-1]), ("Details", "End process"))
        items[-1].click()
        wait_for(self.dialog_text, timeout=5, what="the confirmation")
        self.screenshot("end-process-confirmation-dark")
        self.dialog_button("Force end").click()
        self.assertEqual(child.wait(timeout=10), -signal.SIGKILL)
        self.notice("ended")

    def test_two_sleepers_picked_together_are_ended_after_one_confirmation(self):
        prefix = unique("hvpair")
        first, second = self.start_child(prefix + "a"), self.start_child(prefix + "b")
        self.search(prefix)
        wait_for(lambda: sorted(self.row_names()) == [prefix + "a", prefix + "b"], timeout=15,
                 what="both rows")
        table = self.session.find("[data-testid=process-scroll]")
        # The first row, then Shift+Down to the second (Shift stays down until released).
        table.send_keys(ARROW_DOWN)
        table.send_keys(SHIFT + ARROW_DOWN + RELEASE)
        self.assertEqual(len(self.session.find_all(
            "[data-testid=processes-view] tbody tr[aria-selected=true]")), 2)
        table.send_keys(DELETE)
        text = wait_for(self.dialog_text, timeout=5, what="the confirmation")
        self.assertIn("End 2 processes", text)
        for child in (first, second):
            self.assertIn(f"(pid {child.pid})", text)
        self.screenshot("end-processes-confirmation-dark")
        self.dialog_button("End").click()
        for child in (first, second):
            self.assertEqual(child.wait(timeout=10), -signal.SIGTERM)
        lines = wait_for(lambda: self.session.script("""
            const lines = [...document.querySelectorAll('[data-testid=end-notice-line]')];
            return lines.length === 2 && lines.every(l => l.dataset.state === 'ended')
              ? lines.map(l => l.textContent) : null;"""), timeout=15, what="both ended")
        self.assertEqual(sorted(lines), sorted(
            f"{c_name} (pid {c.pid}) has ended."
            for c_name, c in ((prefix + "a", first), (prefix + "b", second))))

    def test_end_from_the_keyboard_a_process_that_will_not_stop_then_force_end(self):
        name = unique("hvkeys")
        child = self.start_child(name, stubborn=True)
        self.only_row(name)
        self.confirm_through_keyboard(child.pid)
        self.dialog_button("End").click()
        # It ignores the request: the next samples still list it, and the page says so.
        self.assertIn("is still running", self.notice("running"))
        self.assertIsNone(child.poll())

        self.confirm_through_keyboard(child.pid)
        # The confirmation's focus starts on Cancel; Tab goes on to Force end.
        self.assertEqual(self.session.script("return document.activeElement.textContent"),
                         "Cancel")
        self.dialog_button("Cancel").send_keys("\ue004")
        self.assertEqual(self.session.script("return document.activeElement.textContent"),
                         "Force end")
        self.dialog_button("Force end").send_keys("\ue007")  # Enter
        self.assertEqual(child.wait(timeout=10), -signal.SIGKILL)

    @unittest.skipUnless(os.geteuid() == 0, "starting a process as nobody needs root")
    def test_another_users_process_is_refused_up_front_and_keeps_running(self):
        name = unique("hvnobody")
        child = self.start_child(name, as_nobody=True)
        self.only_row(name)
        text = self.confirm_through_keyboard(child.pid)
        reason = "the process belongs to another user; halvix ends only your own processes"
        self.assertIn(f"halvix will not end it: {reason}.", text)
        for label in ("End", "Force end"):
            button = self.dialog_button(label)
            self.assertIsNotNone(button.attribute("disabled"))
            self.assertEqual(button.attribute("title"), reason)
        self.screenshot("end-process-refused-dark")
        self.dialog_button("Force end").click()
        time.sleep(0.5)
        self.assertIsNone(child.poll(), "another user's process was ended")
        self.dialog_button("Cancel").click()

    def test_halvix_itself_and_its_web_view_are_refused_up_front(self):
        app = self.app_pid()
        web = [p for p in children_of(app) if comm_of(p).startswith("WebKitWeb")]
        self.assertEqual(len(web), 1, "one web process under halvix")
        self.assertIn("halvix's own web view", self.refusal_for_pid(web[0]) or "")
        self.assertIn("halvix does not end itself", self.refusal_for_pid(app) or "")
        # Both still run, and the page goes on with its samples.
        self.assertTrue(pid_alive(web[0]) and pid_alive(app))
        self.wait_for_sample()


class EndProcessLight(DrivenApp):
    """The menu and the confirmation in the light theme, for a person to look at."""

    def test_screenshots_in_the_light_theme(self):
        wait_for(lambda: self.footer_status(), timeout=15, what="the first sample")
        self.session.find("header > button").click()  # the theme toggle
        wait_for(lambda: not self.session.script(
            "return document.documentElement.classList.contains('dark')"), what="the light theme")
        self.click_tab("Processes")
        wait_for(lambda: self.session.script(
            "return document.querySelectorAll('tbody tr.process-row').length > 2"),
            timeout=15, what="the process list")
        # A process of this test's own, which halvix offers to end.
        name = unique("hvlight")
        child = subprocess.Popen([sys.executable, "-c", CHILD, name, "plain"],
                                 stdout=subprocess.PIPE)
        self.addCleanup(lambda: (child.kill(), child.wait()))
        self.assertEqual(child.stdout.readline().strip(), b"ready")
        rows = self.session.find_all("[data-testid=processes-view] tbody tr.process-row")
        rows[1].click()
        self.screenshot("end-process-selected-light")
        box = self.session.find("input[aria-label='Find a process']")
        box.send_keys(name)
        row = f"[data-testid=processes-view] tbody tr.process-row .process-name[title='{name}']"
        wait_for(lambda: self.session.script("return !!document.querySelector(arguments[0])", row),
                 timeout=15, what="the child's row")
        self.session.find(row).context_click()
        self.session.find("[role=menu]")
        self.screenshot("end-process-menu-light")
        self.session.find_all("[role=menu] [role=menuitem]")[-1].click()  # End process
        wait_for(lambda: self.session.script("return !!document.querySelector('[role=dialog]')"),
                 what="the confirmation")
        self.screenshot("end-process-confirmation-light")
        for button in self.session.find_all("[role=dialog] button"):
            if button.text.strip() == "Cancel":
                button.click()
                break
        self.assertFalse(self.session.script("return !!document.querySelector('[role=dialog]')"))


if __name__ == "__main__":
    unittest.main()
