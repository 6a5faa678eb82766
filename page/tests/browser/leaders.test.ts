// The processes named beneath a history chart: the hovered point's three largest users, each a
// link into Processes while it runs, and what a point of a hidden spell or an ended process says.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { screenshot } from "./harness";
import { pageSession } from "./session";
import { GB, makeSample, proc } from "../support/samples";

const start = pageSession({ systemInfo: { username: "ada", hostname: "ws", os: "x" } });

/** Moves the pointer over the chart's point `fromRight` places left of the newest of `count`. */
async function hoverPoint(page: Page, fromRight: number, count: number) {
  const box = (await page.locator('[data-testid="history-chart"] svg').boundingBox())!;
  // The plot spans from its axis to 10px inside the right edge; the points are spread evenly.
  const right = box.x + box.width - 10;
  const left = box.x + 45;
  const x = right - ((right - left) * fromRight) / (count - 1);
  await page.mouse.move(x, box.y + box.height / 2);
  await page.waitForSelector('[data-testid="chart-tooltip"]');
}

const leaderLines = (page: Page) =>
  page
    .locator('[data-testid="point-leader"]')
    .evaluateAll((lines) =>
      lines.map((l) => Array.from(l.children, (c) => c.textContent).join(" ")),
    );

describe("who used most, beneath the charts", () => {
  test("a spike names its processes after one has ended; the link of one still running opens it in Processes", async () => {
    const o = await start();
    const { page } = o;
    const idle = [proc(1, "init", 0.5), proc(50, "editor", 2, GB)];
    const burner = { ...proc(77, "burner", 390, 0.5 * GB), start_time: 5000 };
    // Samples 0 and 1 of a hidden spell (no list), then one with the burner, then it is gone and
    // pid 77 names another process.
    const hidden = [0, 1].map((i) =>
      makeSample({ all_processes: null, cpu_usage: 5, sampled_at: 1.7e12 + i * 2000 }),
    );
    await page.evaluate(
      (records) => (window as any).__fakeBridge.emit("metrics-history", records),
      hidden,
    );
    await o.emit(
      makeSample({
        cpu_usage: 99,
        cpu_logical: 4,
        all_processes: [...idle, burner, proc(60, "shell", 4, GB)],
      }),
    );
    const later = [...idle, { ...proc(77, "recycled", 1), start_time: 9000 }];
    for (let i = 0; i < 2; i++)
      await o.emit(makeSample({ cpu_usage: 3, cpu_logical: 4, all_processes: later }));
    await page.click("nav >> text=Resources");
    await expect
      .poll(() => page.locator('[data-testid="point-leaders"]').textContent())
      .toContain("Point at the chart");

    await hoverPoint(page, 2, 5);
    expect(await leaderLines(page)).toEqual([
      "burner pid 77 97.5% ended",
      "shell pid 60 1.0% ended",
      "editor pid 50 0.5%",
    ]);
    // The tooltip keeps its one line.
    expect(await page.locator('[data-testid="chart-tooltip"]').textContent()).toBe(
      "% Utilization : 99.0%",
    );
    await screenshot(page, "resources-cpu-leaders");

    await hoverPoint(page, 4, 5);
    expect(await page.locator('[data-testid="point-leaders"]').textContent()).toContain(
      "taken while the window was hidden",
    );

    // The list stays while the pointer goes down to it.
    await hoverPoint(page, 2, 5);
    await page.mouse.move(5, 5);
    const link = page.locator('[data-testid="point-leader"][data-pid="50"] button');
    expect(await page.locator('[data-testid="point-leader"][data-pid="77"] button').count()).toBe(
      0,
    );
    await link.click();
    await page.waitForSelector('[data-testid="processes-view"]:visible');
    await expect
      .poll(() => page.locator('tr[aria-selected="true"]').textContent())
      .toContain("editor");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe(
      "process-scroll",
    );
  });

  test("the memory chart names the largest by resident memory, with its share", async () => {
    const o = await start();
    const list = [proc(1, "init", 0, GB), proc(2, "db", 0, 8 * GB), proc(3, "web", 0, 2 * GB)];
    for (let i = 0; i < 3; i++)
      await o.emit(makeSample({ ram_total: 16 * GB, all_processes: list }));
    await o.page.click("nav >> text=Resources");
    await o.page.click('[data-testid="sidebar-memory"]');
    await hoverPoint(o.page, 0, 3);
    expect(await leaderLines(o.page)).toEqual([
      "db pid 2 8 GB (50.0%)",
      "web pid 3 2 GB (12.5%)",
      "init pid 1 1 GB (6.3%)",
    ]);
  });
});

describe("who used most of a disk", () => {
  test("a disk's chart names the largest by disk traffic; an interface's names nobody", async () => {
    const o = await start();
    const MB = 1048576;
    const list = [
      { ...proc(5, "backup"), disk_speed: 30 * MB },
      { ...proc(6, "indexer"), disk_speed: 10 * MB },
      { ...proc(7, "idle"), disk_speed: 0 },
    ];
    const sample = makeSample({
      all_processes: list,
      disks: [{ name: "sda", read_speed: 20 * MB, write_speed: 20 * MB }],
      interfaces: [{ name: "eth0", rx_speed: 1, tx_speed: 1 }],
    });
    for (let i = 0; i < 3; i++) await o.emit(sample);
    await o.page.click("nav >> text=Resources");
    await o.page.click('[data-testid="sidebar-disk:sda"]');
    const box = (await o.page.locator('[data-testid="history-chart"] svg').boundingBox())!;
    await o.page.mouse.move(box.x + box.width - 12, box.y + box.height / 2);
    await o.page.waitForSelector('[data-testid="point-leader"]');
    expect(await leaderLines(o.page)).toEqual([
      "backup pid 5 30 MB/s (75.0%)",
      "indexer pid 6 10 MB/s (25.0%)",
    ]);
    await o.page.click('[data-testid="sidebar-interface:eth0"]');
    expect(await o.page.locator('[data-testid="point-leaders"]').count()).toBe(0);
  });
});
