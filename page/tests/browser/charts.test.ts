// The charts as laid out by a real browser: tick labels whole inside the drawing, a device's
// chart with its time axis, units and colours, in both themes and at two widths.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { screenshot, setTheme } from "./harness";
import { pageSession } from "./session";
import { GB, makeSample } from "../support/samples";

const start = pageSession({ systemInfo: { username: "ada", hostname: "ws", os: "x" } });

const MB = 1048576;

/** Each tick label's text and box, with the box of the drawing it belongs to. */
function tickBoxes(page: Page, role: "y-ticks" | "x-ticks") {
  return page.locator('[data-testid="history-chart"] svg').evaluate((svg, r) => {
    const own = svg.getBoundingClientRect();
    const labels = Array.from(svg.querySelectorAll(`[data-role="${r}"] text`), (t) => {
      const b = t.getBoundingClientRect();
      return { text: t.textContent!, left: b.left, right: b.right, top: b.top, bottom: b.bottom };
    });
    return { svg: { left: own.left, right: own.right, top: own.top, bottom: own.bottom }, labels };
  }, role);
}

/** Waits until the chart has drawn at the size of its box, as it does a frame after a resize. */
async function drawn(page: Page) {
  await page.waitForSelector('[data-role="y-ticks"] text');
  await page.waitForFunction(() => {
    const svg = document.querySelector('[data-testid="history-chart"] svg');
    return svg !== null && Number(svg.getAttribute("width")) === svg.parentElement!.clientWidth;
  });
}

async function expectWhole(page: Page, role: "y-ticks" | "x-ticks") {
  await drawn(page);
  const { svg, labels } = await tickBoxes(page, role);
  expect(labels.length).toBeGreaterThan(0);
  for (const l of labels) {
    expect(l.left, `"${l.text}" starts inside the drawing`).toBeGreaterThanOrEqual(svg.left);
    expect(l.right, `"${l.text}" ends inside the drawing`).toBeLessThanOrEqual(svg.right);
    expect(l.bottom, `"${l.text}" sits inside the drawing`).toBeLessThanOrEqual(svg.bottom);
  }
  return labels.map((l) => l.text);
}

describe("the processor's and memory's charts", () => {
  test("an unrounded top label is shown whole: the axis takes its width", async () => {
    const o = await start();
    const samples = [
      [3.2, 6.1],
      [10.955094, 6.0845225],
      [7, 6.2],
    ];
    for (const [cpu, ram] of samples)
      await o.emit(makeSample({ cpu_usage: cpu, ram_used: ram * GB }));
    await o.page.click("nav >> text=Resources");
    await drawn(o.page);
    const labels = await expectWhole(o.page, "y-ticks");
    expect(labels.at(-1)).toBe("15.955094");
    // The plot starts after the widest label, which reads to its last digit.
    const line = (await o.page.locator('[data-role="line"]').getAttribute("d"))!;
    const plotLeft = Number(/^M([\d.]+),/.exec(line)![1]);
    const { svg, labels: boxes } = await tickBoxes(o.page, "y-ticks");
    expect(Math.max(...boxes.map((b) => b.right - svg.left))).toBeLessThan(plotLeft);
    for (const resource of ["cpu", "memory"]) {
      await o.page.click(`[data-testid="sidebar-${resource}"]`);
      for (const width of [800, 1600]) {
        await o.page.setViewportSize({ width, height: width === 800 ? 600 : 900 });
        for (const dark of [true, false]) {
          await setTheme(o.page, dark);
          await expectWhole(o.page, "y-ticks");
          await screenshot(o.page, `chart-${resource}-${width}-${dark ? "dark" : "light"}`);
        }
      }
    }
  });
});

/** A disk that appeared three samples ago and reads and writes a few megabytes a second. */
function diskSample(i: number) {
  return makeSample({
    cpu_usage: 20,
    ram_used: 6 * GB,
    disks: [
      {
        name: "nvme0n1",
        model: "Samsung SSD 980",
        read_speed: [2.5, 14.2, 9.8, 30.6][i] * MB,
        write_speed: [0.4, 1.2, 6.1, 3.3][i] * MB,
        busy: 12.5,
        capacity: 1000204886016,
      },
    ],
  });
}

describe("a disk's page", () => {
  test("a new disk fills from now, in MB/s ticks and two hues, in both themes at 800 and 1600 px", async () => {
    const o = await start();
    for (let i = 0; i < 4; i++) await o.emit(diskSample(i));
    await o.page.click("nav >> text=Resources");
    await o.page.click('[data-testid="sidebar-disk:nvme0n1"]');
    for (const width of [800, 1600]) {
      await o.page.setViewportSize({ width, height: width === 800 ? 600 : 900 });
      for (const dark of [true, false]) {
        await setTheme(o.page, dark);
        expect(await expectWhole(o.page, "y-ticks")).toEqual(["0 MB/s", "20 MB/s", "40 MB/s"]);
        expect(await expectWhole(o.page, "x-ticks")).toEqual(["2 min", "1 min", "now"]);
        const strokes = await o.page
          .locator('[data-role="line"]')
          .evaluateAll((ls) => ls.map((l) => getComputedStyle(l).stroke));
        expect(strokes).toEqual(
          dark
            ? ["rgb(35, 134, 54)", "rgb(88, 166, 255)"]
            : ["rgb(45, 125, 50)", "rgb(9, 105, 218)"],
        );
        // Four points in the last four of sixty slots: the line covers the right twentieth.
        const svg = (await o.page.locator('[data-testid="history-chart"] svg').boundingBox())!;
        const line = (await o.page.locator('[data-role="line"]').first().boundingBox())!;
        expect(line.x).toBeGreaterThan(svg.x + svg.width * 0.9);
        await screenshot(o.page, `disk-${width}-${dark ? "dark" : "light"}`);
      }
    }
    // The newest point under the pointer: its figures, written as the card writes them.
    const svg = (await o.page.locator('[data-testid="history-chart"] svg').boundingBox())!;
    await o.page.mouse.move(svg.x + svg.width - 11, svg.y + svg.height / 2);
    await o.page.waitForSelector('[data-testid="chart-tooltip"]');
    expect(await o.page.locator('[data-testid="chart-tooltip"] p').allInnerTexts()).toEqual([
      "Read : 30.6 MB/s",
      "Write : 3.3 MB/s",
    ]);
  });
});
