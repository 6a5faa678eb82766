"""The theme toggle, and a screenshot of every view in both themes for a person to look at."""

import struct
import unittest

from harness import DrivenApp
from webdriver import wait_for

THEME = """
    const logo = document.querySelector('header img');
    return [document.documentElement.classList.contains('dark'), logo.getAttribute('src'),
            getComputedStyle(document.body).backgroundColor];"""

# --bg-main of each palette, which the body fades to over 200 ms.
DARK_BG, LIGHT_BG = "rgb(13, 17, 23)", "rgb(248, 249, 250)"


def png_size(path):
    with open(path, "rb") as png:
        header = png.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", header[16:24])


class Themes(DrivenApp):
    def toggle(self):
        self.session.find("header > button").click()

    def settled(self, dark):
        """The theme state once the class (set in an effect after the drawing) says `dark`."""
        return wait_for(lambda: (lambda t: t if t[0] == dark else None)(self.session.script(THEME)),
                        timeout=5, what=f"the class dark to be {'set' if dark else 'gone'}")

    def test_toggle_swaps_the_class_and_the_logo(self):
        self.session.navigate("halvix://localhost/")  # a fresh start of the page: always dark
        _, dark_logo, _ = self.settled(True)
        self.assertIn("logo-white", dark_logo)
        self.toggle()
        _, light_logo, _ = self.settled(False)
        self.assertIn("logo-black", light_logo)
        wait_for(lambda: self.session.script(THEME)[2] == LIGHT_BG, timeout=5,
                 what="the light background")
        self.toggle()
        self.assertEqual(self.settled(True)[1], dark_logo)
        wait_for(lambda: self.session.script(THEME)[2] == DARK_BG, timeout=5,
                 what="the dark background again")

    def test_screenshot_of_each_view_in_both_themes(self):
        wait_for(lambda: self.footer_status(), timeout=15, what="a first sample")
        self.wait_for_sample()  # a few points in the chart
        for theme in ("dark", "light"):
            if self.session.script(THEME)[0] != (theme == "dark"):
                self.toggle()
                self.settled(theme == "dark")
            for tab, ready in (("Dashboard", "[data-testid=welcome]"),
                               ("Resources", "[data-testid=history-chart] svg"),
                               ("Processes", "[data-testid=processes-view] tbody tr td")):
                self.click_tab(tab)
                wait_for(lambda: self.session.find_all(ready), what=f"the {tab} view")
                self.session.script("return new Promise(r => setTimeout(r, 600))")  # fades end
                path = self.screenshot(f"{tab.lower()}-{theme}")
                self.assertEqual(png_size(path), (800, 600))


if __name__ == "__main__":
    unittest.main()
