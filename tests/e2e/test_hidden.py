"""A window nobody can see draws nothing and gets no sample, yet misses none: minimised, covered
by another window or unmapped, under a real window manager, and then shown again, it gets every
sample taken meanwhile, each with its time, for its histories, then a whole new sample."""

import os
import re
import subprocess
import time
import unittest

from harness import DrivenApp, parse_bytes
from webdriver import wait_for

# Counts every change to the page's document from the moment it is installed; the page itself
# knows nothing of it.
WATCH_DOCUMENT = """
    window.__e2eChanges = 0;
    window.__e2eObserver?.disconnect();
    window.__e2eObserver = new MutationObserver((records) => { window.__e2eChanges += records.length; });
    window.__e2eObserver.observe(document.documentElement,
        {subtree: true, childList: true, attributes: true, characterData: true});"""

# The samples the test's own listeners saw (the last one apart), beside the page's own
# subscription: each metrics-update, and each record of the histories handed over once the
# window is seen again.
KEEP_SAMPLES = """
    if (window.__e2eLast === undefined) {
      window.__e2eLast = null;
      window.__e2eKept = [];
      window.__e2eHistory = [];
      window.__e2eHistoryCount = 0;
      const brief = (sample) => ({sampled_at: sample.sampled_at, cpu_usage: sample.cpu_usage,
                                  all_processes: Array.isArray(sample.all_processes) ? [] : null,
                                  process_count: sample.process_count});
      window.addEventListener('halvix-ipc-event', (e) => {
        const message = JSON.parse(e.detail);
        if (message.handler === 777778) {
          window.__e2eHistoryCount += message.event.payload.length;
          window.__e2eHistory.push(...message.event.payload.map(brief));
          window.__e2eHistory = window.__e2eHistory.slice(-100);
        }
        if (message.handler !== 777777) return;
        const sample = message.event.payload;
        window.__e2eLast = sample;
        window.__e2eKept.push(brief(sample));
        window.__e2eKept = window.__e2eKept.slice(-100);
      });
    }"""

CHART_POINTS = """
    const line = document.querySelector('[data-role="line"]');
    const curves = line ? (line.getAttribute('d').match(/C/g) || []).length : -1;
    return [curves + 1, window.__e2eSamples, window.__e2eHistoryCount];"""


class HiddenWindow(DrivenApp):
    window_manager = True

    def setUp(self):
        wait_for(lambda: self.footer_status(), timeout=20, what="a first sample")
        self.session.script(KEEP_SAMPLES)
        self.samples_seen()
        if not self.session.script("return window.__e2eHistoryListened === true"):
            reply = self.invoke("plugin:event|listen", {"event": "metrics-history",
                                                        "handler": 777778})
            self.assertTrue(reply and reply["ok"], f"listen refused: {reply}")
            self.session.script("window.__e2eHistoryListened = true")

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.xvfb.display),
                              capture_output=True, text=True, check=True)
        return done.stdout.split()

    def window_id(self):
        return wait_for(lambda: self.xdotool("search", "--onlyvisible", "--name", "^halvix$"),
                        timeout=10, what="the mapped window")[0]

    def visibility(self):
        return self.session.script("return document.visibilityState")

    def hide_and_show(self, hide, show, samples=3):
        """Hides the window for `samples` samples and shows it again. Returns the page's changes
        while hidden; checks that no sample reached the hidden page and that, shown again, it got
        every sample taken meanwhile, none of which read a process, as one history, and then a
        whole new sample."""
        hide()
        # The page learns it is hidden when the next events reach it; start counting after that.
        time.sleep(0.5)
        self.session.script(WATCH_DOCUMENT)
        before = self.samples_seen()
        hidden_from = time.time() * 1000
        time.sleep(2 * samples + 0.5)
        changes = self.session.script("window.__e2eObserver.disconnect(); return window.__e2eChanges")
        self.assertEqual(self.samples_seen(), before, "a sample reached the hidden page")
        hidden_until = time.time() * 1000
        show()

        def taken_while_hidden(kind):
            kept = self.session.script(f"return window.{kind}")
            return [k for k in kept if hidden_from <= k["sampled_at"] <= hidden_until]
        held = wait_for(lambda: len(taken_while_hidden("__e2eHistory")) >= samples
                        and taken_while_hidden("__e2eHistory"),
                        timeout=10, what=f"the {samples} samples taken while hidden")
        self.assertLessEqual(len(held), samples + 1)
        for sample in held:
            # Nobody sees a process while the window is hidden: none is read.
            self.assertIsNone(sample["all_processes"])
            self.assertIsNone(sample["process_count"])
            self.assertIsNotNone(sample["cpu_usage"])
        # None of them came as a sample of the page's view, and a whole one follows at once.
        self.assertEqual(taken_while_hidden("__e2eKept"), [])
        self.wait_for_sample(timeout=5)
        self.assertIsInstance(self.session.script("return window.__e2eLast.all_processes"), list)
        self.assertEqual(self.broken_samples(), [])
        return changes

    def minimise(self):
        self.xdotool("windowminimize", self.window_id())
        wait_for(lambda: self.visibility() == "hidden", timeout=5, what="the document to hide")

    def restore(self):
        window = self.xdotool("search", "--name", "^halvix$")
        for candidate in window:
            self.xdotool("windowactivate", "--sync", candidate)
            if self.visibility() == "visible":
                return
        wait_for(lambda: self.visibility() == "visible", timeout=5, what="the document to show")

    def assert_current(self):
        """The footer shows the last sample; read just after one arrives, before the next."""
        self.wait_for_sample()
        last = self.session.script("return window.__e2eLast")
        status = re.fullmatch(r"CPU: (\d+)%RAM: (.+)", self.footer_status())
        self.assertIsNotNone(status, self.footer_status())
        self.assertEqual(int(status.group(1)), round(last["cpu_usage"] or 0))
        self.assertAlmostEqual(parse_bytes(status.group(2)) / 2**30, last["ram_used"] / 2**30,
                               delta=0.051)

    def test_minimised_the_page_draws_nothing_and_shows_every_sample_after(self):
        for view in ("Dashboard", "Resources", "Processes"):
            with self.subTest(view=view):
                self.click_tab(view)
                self.wait_for_sample()
                points, samples, held = self.session.script(CHART_POINTS)
                changes = self.hide_and_show(self.minimise, self.restore)
                self.assertEqual(changes, 0, f"the {view} changed its document while minimised")
                self.assert_current()
                if view == "Processes":
                    # Shown again, the table has its rows at once.
                    wait_for(lambda: self.session.script(
                        "return document.querySelectorAll('tbody tr').length") > 1, timeout=5,
                        what="the table's rows")
                if view == "Resources":
                    # One point per sample, those taken while minimised included.
                    points_now, samples_now, held_now = self.session.script(CHART_POINTS)
                    self.assertLess(points_now, 60, "the test expects a history that is not full")
                    self.assertEqual(points_now - points,
                                     samples_now - samples + held_now - held)

    def test_covered_or_unmapped_the_page_draws_nothing(self):
        env = dict(os.environ, DISPLAY=self.xvfb.display)
        cover = {}

        def cover_window():
            cover["process"] = subprocess.Popen(
                ["xmessage", "-geometry", "1280x800+0+0", "covering"], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                             "^xmessage$"], env=env, capture_output=True).stdout,
                     timeout=10, what="the covering window")

        def uncover():
            cover["process"].kill()
            cover["process"].wait()

        unmapped = {}

        def unmap():
            unmapped["id"] = self.window_id()
            self.xdotool("windowunmap", unmapped["id"])

        def remap():
            self.xdotool("windowmap", unmapped["id"])

        for label, hide, show in (("covered", cover_window, uncover), ("unmapped", unmap, remap)):
            with self.subTest(label):
                # The Dashboard redraws on every sample: gauges, figures, rates.
                self.click_tab("Dashboard")
                self.wait_for_sample()
                changes = self.hide_and_show(hide, show)
                self.assertEqual(changes, 0, f"the page changed its document while {label}")
                self.assert_current()


if __name__ == "__main__":
    unittest.main()
