import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { screenshot, type OpenedPage } from "./harness";
import { pageSession } from "./session";
import { GB, makeSample, manyProcesses, proc } from "../support/samples";

const INFO = { username: "ada", hostname: "workstation", os: "Debian GNU/Linux 12" };
const start = pageSession({ systemInfo: INFO });

/** A stream of samples such as a lightly loaded machine sends; the last one is `last`. */
async function flow(o: OpenedPage, count: number, last = makeSample()): Promise<number[]> {
  const cpu: number[] = [];
  for (let i = 0; i < count - 1; i++) {
    cpu.push(Math.round((18 + 14 * Math.sin(i / 3) + (i % 4)) * 100) / 100);
    await o.emit(
      makeSample({
        cpu_usage: cpu[i],
        ram_used: Math.round((6 + Math.sin(i / 7)) * GB),
        net_rx_speed: 200000 + i * 1000,
        net_tx_speed: 60000 + i * 500,
        all_processes: manyProcesses(40, i),
      }),
    );
  }
  await o.emit(last);
  cpu.push(last.cpu_usage ?? 0);
  return cpu;
}

const text = (page: Page, selector: string) => page.locator(selector).first().innerText();
const allTexts = (page: Page, selector: string) => page.locator(selector).allInnerTexts();
// SVG text has no innerText.
const svgTexts = (page: Page, selector: string) =>
  page.locator(selector).evaluateAll((els) => els.map((e) => e.textContent));
const color = (page: Page, selector: string, prop: "color" | "backgroundColor" = "color") =>
  page
    .locator(selector)
    .first()
    .evaluate((el, p) => getComputedStyle(el)[p], prop);

/** Two frames: a scroll set from script has then been handled and drawn. */
const frames = (page: Page) =>
  page.evaluate(
    () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))),
  );

async function toggleTheme(page: Page) {
  await page.click('button[aria-label^="Switch to"]');
  // The colour fades take 150 to 200 ms; read the colours once they have settled.
  await page.waitForTimeout(400);
}

const DARK = {
  surface: "rgb(13, 17, 23)",
  main: "rgb(22, 27, 34)",
  success: "rgb(35, 134, 54)",
  error: "rgb(248, 81, 73)",
};
const LIGHT = {
  surface: "rgb(255, 255, 255)",
  main: "rgb(233, 236, 239)",
  success: "rgb(45, 125, 50)",
  error: "rgb(220, 53, 69)",
};

describe("dashboard", () => {
  test("gauges, status, memory line, rates and the frame in both themes", async () => {
    const o = await start();
    const { page } = o;
    const sample = makeSample({
      cpu_usage: 37.6,
      ram_used: 9.5 * GB,
      ram_total: 16 * GB,
      net_rx_speed: 524288,
      net_tx_speed: 131072,
      all_processes: manyProcesses(40, 99),
    });
    await flow(o, 12, sample);
    await page.waitForFunction(
      () => document.querySelector('[data-testid="welcome"]')?.textContent === "Welcome, ada",
    );

    expect(await allTexts(page, '[data-testid="gauge-figure"]')).toEqual(["38", "59"]);
    expect(await allTexts(page, '[data-testid="gauge-foot"]')).toEqual([
      "Normal",
      "9.5 GB / 16 GB",
    ]);
    expect(await text(page, '[data-testid="rate-down"]')).toBe("512 KB/s");
    expect(await text(page, '[data-testid="rate-up"]')).toBe("128 KB/s");
    expect(await text(page, '[data-testid="host-line"]')).toBe("workstation • Debian GNU/Linux 12");
    expect(await text(page, '[data-testid="footer-status"]')).toMatch(/^CPU: 38%\s+RAM: 9\.5 GB$/);
    expect(await text(page, '[data-testid="clock-time"]')).toMatch(/^\d\d:\d\d [AP]M$/);

    // The arc covers 37.6 % of the circle once its 500 ms sweep has run.
    await page.waitForTimeout(700);
    const offset = await page
      .locator('[data-testid="cpu-card"] [data-role="arc"]')
      .evaluate((el) => parseFloat(getComputedStyle(el).strokeDashoffset));
    expect(offset).toBeCloseTo(2 * Math.PI * 56 * (1 - 0.376), 1);
    const arcTransition = await page
      .locator('[data-testid="cpu-card"] [data-role="arc"]')
      .evaluate((el) => [
        getComputedStyle(el).transitionProperty,
        getComputedStyle(el).transitionDuration,
      ]);
    // The sweep is stepped by the gauge itself (cheaper to draw in software); the colour fades in CSS.
    expect(arcTransition).toEqual(["stroke", "0.5s"]);
    // Elements fade their colours; their (empty) pseudo-elements do not: in the shipped web view
    // a pseudo-element's fade restarts for ever once its element's colour has changed, and keeps
    // the page drawing frames for good.
    const statusTransitions = await page
      .locator('[data-testid="cpu-card"] [data-testid="gauge-foot"]')
      .evaluate((el) =>
        [null, "::before", "::after"].map((pseudo) => getComputedStyle(el, pseudo).transition),
      );
    expect(statusTransitions[0]).toMatch(
      /^background-color 0\.15s( ease)?( 0s)?, border-color 0\.15s( ease)?( 0s)?, color 0\.15s( ease)?( 0s)?$/,
    );
    expect(statusTransitions.slice(1).map((t) => /\b0\.15s\b/.test(t))).toEqual([false, false]);
    // The active tab is tinted with the primary colour at 10 %, the others are not.
    // (mixed in OKLab: white at alpha 0.1, however the engine writes it out)
    expect(await color(page, 'nav button[aria-current="page"]', "backgroundColor")).toMatch(
      /^(rgba\(255, 255, 255, 0\.1\)|oklab\((1|0\.999\d*) [-\de.]+ [-\de.]+ \/ 0\.1\))$/,
    );
    expect(await color(page, "nav button:not([aria-current])", "backgroundColor")).toBe(
      "rgba(0, 0, 0, 0)",
    );

    await screenshot(page, "dashboard-dark");
    expect(await page.evaluate(() => document.documentElement.className)).toBe("dark");
    expect(await color(page, "header", "backgroundColor")).toBe(DARK.surface);
    expect(await color(page, "main", "backgroundColor")).toBe(DARK.main);
    expect(await color(page, '[data-testid="cpu-card"] [data-testid="gauge-foot"]')).toBe(
      DARK.success,
    );
    expect(await page.locator('img[alt="HALVIX"]').getAttribute("src")).toMatch(
      /^\/assets\/logo-white-/,
    );

    await toggleTheme(page);
    await o.emit(makeSample({ ...sample, cpu_usage: 80.4 }));
    await page.waitForTimeout(700);
    expect(await allTexts(page, '[data-testid="gauge-figure"]')).toEqual(["80", "59"]);
    expect(await text(page, '[data-testid="cpu-card"] [data-testid="gauge-foot"]')).toBe("High");
    await screenshot(page, "dashboard-light");
    expect(await page.evaluate(() => document.documentElement.className)).toBe("");
    expect(await color(page, "header", "backgroundColor")).toBe(LIGHT.surface);
    expect(await color(page, "main", "backgroundColor")).toBe(LIGHT.main);
    expect(await color(page, '[data-testid="cpu-card"] [data-testid="gauge-foot"]')).toBe(
      LIGHT.error,
    );
    expect(await page.locator('img[alt="HALVIX"]').getAttribute("src")).toMatch(
      /^\/assets\/logo-black-/,
    );
    // The logo is actually served and decodes.
    expect(
      await page.locator('img[alt="HALVIX"]').evaluate((img: HTMLImageElement) => img.naturalWidth),
    ).toBe(519);
  });

  test("the class dark on any other element than the root changes no colour", async () => {
    const { page } = await start();
    await toggleTheme(page);
    await page.evaluate(() => document.querySelector("main")!.classList.add("dark"));
    await page.waitForTimeout(400);
    expect(await color(page, "main", "backgroundColor")).toBe(LIGHT.main);
    expect(await color(page, '[data-testid="greeting"]', "backgroundColor")).toBe(LIGHT.surface);
  });

  test("with no bridge at all the page shows its zeros and throws nothing", async () => {
    const { page } = await start("none");
    await page.waitForTimeout(300);
    expect(await allTexts(page, '[data-testid="gauge-figure"]')).toEqual(["0", "0"]);
    expect(await allTexts(page, '[data-testid="gauge-foot"]')).toEqual(["Normal", "0 B / 0 B"]);
    expect(await text(page, '[data-testid="rate-down"]')).toBe("0 B/s");
    expect(await text(page, "footer")).toBe("v1.0.1");
    expect(await text(page, '[data-testid="welcome"]')).toBe("Welcome,");
  });
});

describe("resources", () => {
  async function hoverLastPoint(page: Page) {
    const box = (await page.locator('[data-testid="history-chart"] svg').boundingBox())!;
    // The newest point sits at the right edge of the plot, 10px inside the drawing.
    await page.mouse.move(box.x + box.width - 12, box.y + box.height / 2);
    await page.waitForSelector('[data-testid="chart-tooltip"]');
    return box;
  }

  async function gradientShows(page: Page): Promise<boolean> {
    // The same region with and without the filled area: if the fill's url(#...) did not resolve,
    // the area would paint nothing and the two pictures would be the same.
    const box = (await page.locator('[data-testid="history-chart"] svg').boundingBox())!;
    const clip = { x: box.x + 60, y: box.y + box.height - 40, width: box.width - 100, height: 25 };
    const withFill = await page.screenshot({ clip });
    await page
      .locator('[data-role="area"]')
      .evaluate((el) => el.setAttribute("visibility", "hidden"));
    const without = await page.screenshot({ clip });
    await page.locator('[data-role="area"]').evaluate((el) => el.removeAttribute("visibility"));
    return !withFill.equals(without);
  }

  test("both forms in both themes: chart, ticks, tooltip and palette", async () => {
    const o = await start();
    const { page } = o;
    const cpu = await flow(
      o,
      30,
      makeSample({
        cpu_usage: 23.46,
        ram_used: 7.91 * GB,
        ram_total: 16 * GB,
        ram_committed: 9.5 * GB,
        ram_cached: 3 * GB,
        swap_used: 0,
        swap_total: 2 * GB,
      }),
    );
    const top = Math.max(...cpu) + 5;
    expect(top).toBeGreaterThan(35);
    expect(top).toBeLessThan(45);
    await page.click("nav >> text=Resources");

    const line = page.locator('[data-role="line"]');
    const d = (await line.getAttribute("d"))!;
    expect(d.match(/C/g)).toHaveLength(29);
    expect(await line.getAttribute("stroke")).toBe("#ffffff");
    expect(await svgTexts(page, '[data-role="y-ticks"] text')).toEqual([
      "0",
      "15",
      "30",
      String(top),
    ]);
    expect(await gradientShows(page)).toBe(true);

    const box = await hoverLastPoint(page);
    expect(await text(page, '[data-testid="chart-tooltip"]')).toBe("% Utilization : 23.5%");
    const tip = (await page.locator('[data-testid="chart-tooltip"]').boundingBox())!;
    expect(tip.x).toBeGreaterThanOrEqual(box.x);
    expect(tip.x + tip.width).toBeLessThanOrEqual(box.x + box.width + 0.5);
    expect(await color(page, '[data-testid="chart-tooltip"]', "backgroundColor")).toBe(
      DARK.surface,
    );
    expect(await page.locator('[data-role="cursor"] circle').getAttribute("fill")).toBe("#ffffff");
    await screenshot(page, "resources-cpu-dark");

    // A theme switch recolours the open chart at once, tooltip included.
    await page.click('button[aria-label^="Switch to"]');
    // The chart learns of the class change through its watch, a task after the click.
    await expect.poll(() => line.getAttribute("stroke")).toBe("#212529");
    expect(await page.locator('[data-role="y-ticks"]').getAttribute("fill")).toBe("#495057");
    await page.waitForTimeout(400);
    await hoverLastPoint(page);
    expect(await color(page, '[data-testid="chart-tooltip"]', "backgroundColor")).toBe(
      "rgb(255, 255, 255)",
    );
    expect(await gradientShows(page)).toBe(true);
    await screenshot(page, "resources-cpu-light");

    await page.click('[data-testid="sidebar-memory"]');
    expect(await text(page, '[data-testid="headline-figure"]')).toBe("16 GB");
    expect(await page.locator('[data-role="line"]').getAttribute("stroke")).toBe("#495057");
    expect(await gradientShows(page)).toBe(true);
    await hoverLastPoint(page);
    expect(await text(page, '[data-testid="chart-tooltip"]')).toBe("Memory usage : 7.9 GB");
    await screenshot(page, "resources-memory-light");
    await toggleTheme(page);
    await page.mouse.move(5, 5);
    const fill = await page
      .locator('[data-testid="usage-fill"]')
      .evaluate(
        (el) => el.getBoundingClientRect().width / el.parentElement!.getBoundingClientRect().width,
      );
    expect(fill).toBeCloseTo(7.91 / 16, 2);
    expect(await allTexts(page, '[data-testid="memory-tile"]')).toEqual([
      "In use\n7.9 GB",
      "Available\n8.1 GB",
      "Committed\n9.5 GB",
      "Usage\n49%",
      "Cached\n3 GB",
      "Swap in use\n0 B/2 GB",
    ]);
    await screenshot(page, "resources-memory-dark");

    // Leaving and coming back starts on CPU again.
    await page.click("nav >> text=Dashboard");
    await page.click("nav >> text=Resources");
    expect(await page.locator('[data-testid="sidebar-cpu"]').getAttribute("aria-pressed")).toBe(
      "true",
    );
  });

  test("an empty history is an empty plot under its title", async () => {
    const { page } = await start();
    await page.click("nav >> text=Resources");
    expect(await page.locator('[data-testid="history-chart"] svg').count()).toBe(1);
    expect(
      await page
        .locator('[data-role="line"], [data-role="y-ticks"] text, [data-role="grid"] line')
        .count(),
    ).toBe(0);
    expect(await text(page, '[data-testid="history-chart"]')).toBe("% UTILIZATION");
  });
});

describe("the per-processor grid", () => {
  const usages = (n: number, step: number) =>
    Array.from(
      { length: n },
      (_, i) => Math.round((50 + 45 * Math.sin(i / 2 + step / 5)) * 10) / 10,
    );

  test.each([1, 15, 128])(
    "%i processors: every cell inside the card, legible, in both themes",
    async (n) => {
      const o = await start();
      const { page } = o;
      await page.click("nav >> text=Resources");
      for (let step = 0; step < 60; step++) {
        await o.emit(
          makeSample({
            cpu_usages: usages(n, step),
            cpu_model: "AMD EPYC 7B13 64-Core Processor",
            cpu_logical: n,
            cpu_sockets: n > 64 ? 2 : 1,
            cpu_cores: Math.ceil(n / 2),
            cpu_speed: 2596120000,
            uptime: 372,
            thread_count: 486,
          }),
        );
      }
      const cells = page.locator('[data-testid="processor-cell"]');
      expect(await cells.count()).toBe(n);
      expect(await page.locator('[data-testid="sidebar-cpu"]').innerText()).toContain("AMD EPYC");
      const card = (await page.locator('[data-testid="processor-card"]').boundingBox())!;
      const boxes = await cells.evaluateAll((els) =>
        els.map((e) => {
          const r = e.getBoundingClientRect();
          const label = e.querySelector('[data-testid="processor-value"]')!;
          return {
            left: r.left,
            right: r.right,
            width: r.width,
            font: parseFloat(getComputedStyle(label).fontSize),
            // The figure fits its cell: no text cut or spilling over the next one.
            fits:
              label.scrollWidth <= label.clientWidth + 0.5 &&
              r.width >= label.getBoundingClientRect().width,
          };
        }),
      );
      for (const b of boxes) {
        expect(b.left).toBeGreaterThanOrEqual(card.x);
        expect(b.right).toBeLessThanOrEqual(card.x + card.width + 0.5);
        expect(b.width).toBeGreaterThanOrEqual(56);
        expect(b.font).toBeGreaterThanOrEqual(10);
        expect(b.fits).toBe(true);
      }
      const last = usages(n, 59);
      expect(await cells.last().getAttribute("aria-label")).toBe(
        `Processor ${n - 1}: ${Math.round(last[n - 1])}%`,
      );
      // 60 samples, one point each.
      expect(
        (await cells.first().locator("polyline").getAttribute("points"))!.split(" "),
      ).toHaveLength(60);
      const stroke = () =>
        cells
          .first()
          .locator("svg")
          .evaluate((el) => getComputedStyle(el).color);
      expect(await stroke()).toBe("rgb(255, 255, 255)");
      await page.locator('[data-testid="processor-card"]').scrollIntoViewIfNeeded();
      await screenshot(page, `resources-processors-${n}-dark`);
      await toggleTheme(page);
      expect(await stroke()).toBe("rgb(33, 37, 41)");
      await screenshot(page, `resources-processors-${n}-light`);
    },
  );
});

describe("process figures", () => {
  test("disk rates, the placeholders that remain, and the status dot by state", async () => {
    const o = await start();
    const { page } = o;
    const list = [
      { ...proc(10, "writer", 30, GB), disk_speed: 32 * 1048576, state: "running" },
      { ...proc(11, "sleeper", 20, GB), disk_speed: 0, state: "sleeping" },
      { ...proc(12, "stopped", 10, GB), disk_speed: 1536, state: "stopped" },
      { ...proc(13, "foreign", 5, GB), disk_speed: null, state: "zombie" },
    ];
    await o.emit(makeSample({ all_processes: list }));
    await page.click("nav >> text=Processes");
    const cells = (column: number) =>
      page
        .locator(`tbody tr td:nth-child(${column})`)
        .evaluateAll((els) =>
          els.map((e) => ({ text: e.textContent, title: (e as HTMLElement).title })),
        );
    expect(await cells(5)).toEqual([
      { text: "32 MB/s", title: "" },
      { text: "0 B/s", title: "" },
      { text: "1.5 KB/s", title: "" },
      { text: "--", title: "Not readable for this process" },
    ]);
    for (const cell of await cells(6)) {
      expect(cell.text).toBe("--");
      expect(cell.title).toMatch(/^Not measured/);
    }
    const dots = await page
      .locator("tbody tr td:nth-child(2) > span")
      .evaluateAll((els) =>
        els.map((e) => [
          (e as HTMLElement).title,
          getComputedStyle(e.firstElementChild!).backgroundColor,
        ]),
      );
    expect(dots).toEqual([
      ["Running", DARK.success],
      ["Sleeping", DARK.success],
      ["Stopped", "rgb(108, 117, 125)"],
      ["Zombie: ended, not yet collected", DARK.error],
    ]);
    await page.mouse.move(5, 5);
    await screenshot(page, "processes-figures-dark");
    await toggleTheme(page);
    await screenshot(page, "processes-figures-light");
  });
});

describe("processes", () => {
  test("sorted table, search, sort clicks, sticky header and load colours in both themes", async () => {
    const o = await start();
    const { page } = o;
    const list = [
      proc(4242, "firefox", 55.2, 1.5 * GB),
      proc(17, "Xorg", 12.5, 300 * 1048576),
      proc(1, "systemd", 0.2, 12 * 1048576),
      proc(900, "code", 10, 800 * 1048576),
      ...manyProcesses(60, 3).map((p) => ({ ...p, cpu: Math.min(p.cpu, 9) })),
    ];
    await flow(o, 5, makeSample({ all_processes: list }));
    await page.click("nav >> text=Processes");

    const rows = page.locator("tbody tr");
    const names = () => page.locator("tbody tr td:first-child span[title]").allInnerTexts();
    const scroller = page.locator('[data-testid="process-scroll"]');
    // Every process has its 41px place in the body, though only the rows near the view are drawn.
    expect(await page.locator("tbody").evaluate((el) => el.getBoundingClientRect().height)).toBe(
      64 * 41,
    );
    expect(await rows.count()).toBeLessThan(64);
    expect((await names()).slice(0, 4)).toEqual(["firefox", "Xorg", "code", "systemd-0"]);
    expect(await text(page, '[data-testid="summary-processes"]')).toBe("64");
    // Scrolled to the end, the last rows of the order are there, in order.
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await frames(page);
    const tail = await names();
    const expectedTail = list
      .map((p, i) => ({ p, i }))
      .sort((a, b) => b.p.cpu - a.p.cpu || a.i - b.i)
      .map(({ p }) => p.name)
      .slice(-tail.length);
    expect(tail).toEqual(expectedTail);
    const lastRow = (await rows.last().boundingBox())!;
    const view = (await scroller.boundingBox())!;
    expect(Math.abs(lastRow.y + lastRow.height - (view.y + view.height))).toBeLessThan(1.5);
    // A query that leaves one row, typed while scrolled far down, shows that row at once.
    await page.fill('input[placeholder="Find a process..."]', "4242");
    expect(await names()).toEqual(["firefox"]);
    await page.fill('input[placeholder="Find a process..."]', "");
    await scroller.evaluate((el) => (el.scrollTop = 0));
    await frames(page);
    const cpuCell = (row: number) => `tbody tr:nth-child(${row}) td:nth-child(3)`;
    expect(await text(page, cpuCell(1))).toBe("55%");
    expect(await color(page, cpuCell(1))).toBe(DARK.error);
    expect(await color(page, cpuCell(2))).toBe("rgb(108, 117, 125)");
    expect(await color(page, cpuCell(3))).toBe("rgb(201, 209, 217)");

    // The header stays at the top of the scroll area while the rows scroll beneath it.
    const header = page.locator("thead th").first();
    const before = (await header.boundingBox())!.y;
    await scroller.evaluate((el) => (el.scrollTop = 400));
    await frames(page);
    expect((await header.boundingBox())!.y).toBe(before);
    await scroller.evaluate((el) => (el.scrollTop = 0));
    await frames(page);
    await page.mouse.move(5, 5);
    await screenshot(page, "processes-dark");

    await page.click('thead button[data-sort="name"]');
    const collator = new Intl.Collator("en-US");
    const allNames = list.map((p) => p.name);
    const descending = allNames.slice().sort((a, b) => collator.compare(b, a));
    expect(await names()).toEqual(descending.slice(0, await rows.count()));
    await page.click('thead button[data-sort="name"]');
    expect(await names()).toEqual(
      descending
        .slice()
        .reverse()
        .slice(0, await rows.count()),
    );

    await page.fill('input[placeholder="Find a process..."]', "4242");
    expect(await names()).toEqual(["firefox"]);
    await o.emit(makeSample({ all_processes: list }));
    expect(await names()).toEqual(["firefox"]);
    await page.fill('input[placeholder="Find a process..."]', "nothing-like-this");
    expect(await text(page, '[data-testid="empty-row"]')).toBe("No processes found");
    await page.click('button[aria-label="Clear the search"]');
    expect(await page.locator("tbody").evaluate((el) => el.getBoundingClientRect().height)).toBe(
      64 * 41,
    );

    await toggleTheme(page);
    await page.click('thead button[data-sort="cpu"]');
    await page.mouse.move(5, 5);
    expect((await names())[0]).toBe("firefox");
    expect(await color(page, cpuCell(1))).toBe(LIGHT.error);
    expect(await color(page, "thead", "backgroundColor")).toBe(LIGHT.surface);
    await screenshot(page, "processes-light");
  });
});
