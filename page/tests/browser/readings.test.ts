// The Sensors, Battery and Filesystems pages and the Dashboard's cards as a real browser lays them
// out: every text whole inside its box at 800 and 1600 px, in both themes.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { screenshot, setTheme } from "./harness";
import { pageSession } from "./session";
import { DESKTOP, LAPTOP, makeSample } from "../support/samples";
import type { SystemMetrics } from "../../src/metrics";

const start = pageSession({ systemInfo: { username: "ada", hostname: "ws", os: "Debian" } });

/** The desktop's sensors and filesystems with the laptop's battery, moving a little each sample. */
function machine(i: number): SystemMetrics {
  const wave = Math.sin(i / 3);
  return makeSample({
    ...DESKTOP,
    sensors: DESKTOP.sensors!.map((s) =>
      s.label === "Tctl" && s.value !== null ? { ...s, value: s.value + 6 * wave } : s,
    ),
    batteries: [{ ...LAPTOP.batteries![0], power: 9.8 + 3 * wave }],
    mains_power: false,
  });
}

/**
 * Each text of `selector` that reaches past a box that clips it (its own, a truncating one, a
 * card or the panel), a text cut or a label outside its box, and each table cell's text that
 * wraps. Text for screen readers only and the
 * charts' own labels (checked by the chart tests) are left out.
 */
function cutTexts(page: Page, selector: string) {
  return page.locator(selector).evaluate((root) => {
    const cut: string[] = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement!;
      if (!node.textContent!.trim() || el.closest("svg, .sr-only")) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const r = range.getBoundingClientRect();
      // A table's figure broken over two lines is as hard to read as one cut.
      const lines = new Set(Array.from(range.getClientRects(), (l) => Math.round(l.top)));
      const cell = el.closest("td, th");
      if (cell && lines.size > 1) cut.push(`"${node.textContent}" wraps`);
      // A cell does not clip: a figure wider than its cell runs into the next one.
      const own = cell?.getBoundingClientRect();
      if (own && (r.left < own.left - 0.5 || r.right > own.right + 0.5))
        cut.push(`"${node.textContent}" past its cell`);
      for (let box: Element | null = el; box && root.contains(box); box = box.parentElement) {
        const style = getComputedStyle(box);
        const clips =
          box === root ||
          style.overflowX !== "visible" ||
          box.classList.contains("contain-content");
        if (!clips) continue;
        const b = box.getBoundingClientRect();
        if (r.left < b.left - 0.5 || r.right > b.right + 0.5) {
          cut.push(`"${node.textContent}" past ${box.tagName}.${box.className}`);
          break;
        }
      }
    }
    return cut;
  }, null);
}

async function eachLayout(page: Page, name: string, check: () => Promise<void>) {
  for (const width of [800, 1600]) {
    await page.setViewportSize({ width, height: width === 800 ? 600 : 900 });
    for (const dark of [true, false]) {
      await setTheme(page, dark);
      await check();
      await screenshot(page, `${name}-${width}-${dark ? "dark" : "light"}`);
    }
  }
}

const PAGES = [
  ["sensors", "Sensors", "sensor-group"],
  ["battery", "Battery", "battery-figures"],
  ["filesystems", "Filesystems", "filesystem-row"],
] as const;

describe("the Sensors, Battery and Filesystems pages", () => {
  test.each(PAGES)(
    "%s: nothing cut at 800 and 1600 px in both themes",
    async (type, name, part) => {
      const o = await start();
      for (let i = 0; i < 12; i++) await o.emit(machine(i));
      await o.page.click("nav >> text=Resources");
      await o.page.click(`[data-testid="sidebar-${type}"]`);
      const panel = `[data-testid="detail-${type}"]`;
      await o.page.waitForSelector(`${panel} [data-testid="${part}"]`);
      expect(await o.page.locator(`${panel} h2`).innerText()).toBe(name);
      await eachLayout(o.page, `readings-${type}`, async () => {
        expect(await cutTexts(o.page, panel)).toEqual([]);
        expect(await cutTexts(o.page, "aside")).toEqual([]);
        // The panel never scrolls sideways: its columns fit its width.
        const sideways = await o.page
          .locator(panel)
          .evaluate((el) => el.scrollWidth - el.clientWidth);
        expect(sideways).toBeLessThanOrEqual(0);
      });
    },
  );

  test("the warning and error colours of the themes reach the readings and the full filesystem", async () => {
    const o = await start();
    await o.emit(machine(0));
    await o.page.click("nav >> text=Resources");
    const colourOf = (selector: string) =>
      o.page
        .locator(selector)
        .first()
        .evaluate((el) => getComputedStyle(el).color);
    const tokens = () =>
      o.page.evaluate(() => {
        // One probe each: a changed class would fade from the old colour.
        const read = (cls: string) => {
          const probe = document.createElement("span");
          probe.className = cls;
          document.body.append(probe);
          const color = getComputedStyle(probe).color;
          probe.remove();
          return color;
        };
        return { warning: read("text-hv-warning"), error: read("text-hv-error") };
      });
    for (const dark of [true, false]) {
      await setTheme(o.page, dark);
      const { warning, error } = await tokens();
      await o.page.click('[data-testid="sidebar-sensors"]');
      const tag = await o.page
        .locator('[data-level="high"] [data-testid="level-tag"]')
        .first()
        .evaluate((el) => getComputedStyle(el).backgroundColor);
      expect(tag).toBe(warning);
      expect(await colourOf('[data-level="critical"]')).toBe(error);
      await o.page.click('[data-testid="sidebar-filesystems"]');
      const fill = await o.page
        .locator('[data-full] [data-testid="use-fill"]')
        .evaluate((el) => getComputedStyle(el).backgroundColor);
      expect(fill).toBe(warning);
    }
  });
});

describe("the Dashboard's temperature and battery cards", () => {
  test("whole at 800 and 1600 px in both themes", async () => {
    const o = await start();
    for (let i = 0; i < 3; i++) await o.emit(makeSample({ ...LAPTOP }));
    const { page } = o;
    await page.waitForSelector('[data-testid="battery-card"]');
    await eachLayout(page, "readings-dashboard", async () => {
      for (const card of ["temperature-card", "battery-card"])
        expect(await cutTexts(page, `[data-testid="${card}"]`)).toEqual([]);
      await page.locator('[data-testid="battery-card"]').scrollIntoViewIfNeeded();
    });
  });
});
