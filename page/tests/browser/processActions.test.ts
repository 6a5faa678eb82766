// The row menu's confirmations laid out for real: the choice of a signal and the confirmation of
// several rows' Stop fit the window at 800 by 600 in both themes, and their screenshots.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { screenshot, setTheme } from "./harness";
import { pageSession } from "./session";
import { GB, makeSample, proc } from "../support/samples";

const INFO = {
  username: "ada",
  hostname: "workstation",
  os: "Debian GNU/Linux 12",
  pid: 4000,
  signals: ["SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT", "SIGKILL", "SIGUSR1", "SIGUSR2"],
};
const LIST = [
  { ...proc(7311, "make", 12, 0.1 * GB), user: "ada" },
  { ...proc(7312, "cc1plus", 96, 0.6 * GB, 2, 7311), user: "ada" },
  { ...proc(7313, "ld", 40, 0.3 * GB, 3, 7311), user: "ada" },
  { ...proc(1, "systemd", 0.2, 12 * 1048576), user: "root" },
];

const open = pageSession({ systemInfo: INFO });

const row = (page: Page, name: string) =>
  page.locator("tbody tr.process-row", { has: page.locator(`.process-name[title="${name}"]`) });

/** Whether the dialog lies wholly inside the window, and its buttons inside the dialog. */
function fits(page: Page) {
  return page.locator('[role="dialog"]').evaluate((dialog) => {
    const box = dialog.getBoundingClientRect();
    const inside = (r: DOMRect) =>
      r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom;
    return (
      box.top >= 0 &&
      box.left >= 0 &&
      box.bottom <= window.innerHeight &&
      box.right <= window.innerWidth &&
      Array.from(dialog.querySelectorAll("button")).every((b) => inside(b.getBoundingClientRect()))
    );
  });
}

describe("the row menu's confirmations", () => {
  test.each([
    ["signal", "make", [], "Send signal…"],
    ["stop", "ld", ["cc1plus", "ld"], "Stop 2 processes…"],
  ])("the %s dialog fits the window at 800 px in both themes", async (what, name, picked, item) => {
    const opened = await open();
    const { page } = opened;
    await page.setViewportSize({ width: 800, height: 600 });
    await opened.emit(makeSample({ all_processes: LIST }));
    await page.click("nav >> text=Processes");
    for (const [i, p] of picked.entries())
      await row(page, p).click({ modifiers: i > 0 ? ["Control"] : [] });
    // The dialog covers the header's theme button: each theme is set before it opens.
    for (const dark of [true, false]) {
      await setTheme(page, dark);
      await row(page, name).click({ button: "right" });
      await page.locator('[role="menuitem"]', { hasText: item }).click();
      await page.locator('[role="dialog"]').waitFor();
      expect(await fits(page)).toBe(true);
      await screenshot(page, `process-${what}-dialog-800-${dark ? "dark" : "light"}`);
      await page.keyboard.press("Escape");
    }
  });
});
