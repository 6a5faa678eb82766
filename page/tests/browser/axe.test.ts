// axe-core over every view of the page, in both themes, and over the Processes view's menu,
// dialog, panel and tree: no violation of names, roles, labels or keyboard access. Contrast is
// checked apart: the palette is given, and its findings are written out for a person to read.
import { afterAll, describe, expect, test } from "vitest";
import { createRequire } from "node:module";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { screenshotDir } from "./harness";
import { pageSession } from "./session";
import { GB, makeSample, manyProcesses, proc } from "../support/samples";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

const INFO = { username: "ada", hostname: "workstation", os: "Debian GNU/Linux 12", pid: 4000 };
const open = pageSession({ systemInfo: INFO });

interface Finding {
  id: string;
  impact: string | null;
  nodes: string[];
}

/** axe's violations on the page as it is now; `only` runs those rules alone. */
async function violations(page: Page, only?: string[]): Promise<Finding[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: axePath });
  return page.evaluate(async (only) => {
    const axe = (window as any).axe;
    const options = only
      ? { runOnly: { type: "rule", values: only } }
      : { rules: { "color-contrast": { enabled: false } } };
    const result = await axe.run(document, options);
    return result.violations.map((v: any) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n: any) => `${n.target.join(" ")}: ${n.failureSummary ?? ""}`),
    }));
  }, only);
}

const contrast: Record<string, Finding[]> = {};

/** Every screen's violations, kept, so that one run lists them all. */
const found: Record<string, Finding[]> = {};

async function check(page: Page, name: string) {
  // Let the colour fades settle, so that contrast reads the theme's colours.
  await page.waitForTimeout(400);
  const list = await violations(page);
  if (list.length > 0) found[name] = list;
  contrast[name] = await violations(page, ["color-contrast"]);
}

afterAll(() => {
  mkdirSync(screenshotDir, { recursive: true });
  writeFileSync(join(screenshotDir, "axe-contrast.json"), JSON.stringify(contrast, null, 2));
});

const LIST = [
  { ...proc(4242, "browser", 55.2, 1.5 * GB), user: "ada", state: "running" },
  { ...proc(17, "Xorg", 12.5, 300 * 1048576), user: "root", state: "sleeping" },
  ...manyProcesses(40, 3),
];

async function start() {
  const opened = await open();
  for (let i = 0; i < 3; i++)
    await opened.emit(makeSample({ cpu_usage: 20 + i, all_processes: LIST }));
  return opened;
}

describe.each(["dark", "light"])("axe in the %s theme", (theme) => {
  test("every view, and the Processes view's tree, menu, dialog and panel", async () => {
    const { page } = await start();
    if (theme === "light") await page.click('button[aria-label^="Switch to"]');
    await check(page, `dashboard-${theme}`);
    await page.click("nav >> text=Resources");
    await check(page, `resources-${theme}`);
    await page.click("nav >> text=Processes");
    await page.waitForSelector("tbody tr.process-row");
    await page.locator("tbody tr.process-row").nth(1).click();
    await check(page, `processes-${theme}`);
    await page.click('[data-testid="tree-toggle"]');
    await check(page, `processes-tree-${theme}`);
    await page.click('[data-testid="tree-toggle"]');

    await page.locator("tbody tr.process-row").first().click({ button: "right" });
    await page.waitForSelector("[role=menu]");
    await check(page, `processes-menu-${theme}`);
    await page.keyboard.press("Escape");

    await page.keyboard.press("Delete");
    await page.waitForSelector("[role=dialog]");
    await check(page, `processes-dialog-${theme}`);
    // The dialog keeps the focus inside: Tab goes round its buttons only.
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => !!document.activeElement?.closest("[role=dialog]"))).toBe(
        true,
      );
    }
    await page.keyboard.press("Escape");

    await page.keyboard.press("Enter");
    await page.waitForSelector('[data-testid="process-details"]');
    await check(page, `processes-details-${theme}`);
    expect(Object.fromEntries(Object.entries(found).filter(([k]) => k.endsWith(theme)))).toEqual(
      {},
    );
  });
});
