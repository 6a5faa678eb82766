// The Processes view laid out for real: where the row buttons sit beside the name at each width,
// the details panel beside or over the table, the selection kept in view, the keyboard, and the
// screenshots a person looks at.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { screenshot } from "./harness";
import { pageSession } from "./session";
import { GB, makeSample, manyProcesses, proc } from "../support/samples";

// halvix runs as ada with pid 4000; its web process is its child.
const INFO = { username: "ada", hostname: "workstation", os: "Debian GNU/Linux 12", pid: 4000 };
const LIST = [
  { ...proc(4242, "a-browser-with-a-rather-long-process-name", 55.2, 1.5 * GB), user: "ada" },
  { ...proc(4000, "halvix", 3, 90 * 1048576), user: "ada", state: "running" },
  { ...proc(4001, "WebKitWebProcess", 2, 200 * 1048576, 1, 4000), user: "ada" },
  { ...proc(17, "Xorg", 12.5, 300 * 1048576), user: "root" },
  { ...proc(1, "systemd", 0.2, 12 * 1048576), user: "root" },
  ...manyProcesses(60, 3).map((p) => ({ ...p, cpu: Math.min(p.cpu, 9) })),
];

const open = pageSession({ systemInfo: INFO });

async function showProcesses(width: number, list = LIST) {
  const opened = await open();
  const { page } = opened;
  await page.setViewportSize({ width, height: 600 });
  await opened.emit(makeSample({ cpu_usage: 46.4, all_processes: list }));
  await page.click("nav >> text=Processes");
  await page.waitForSelector("tbody tr.process-row");
  return opened;
}

const row = (page: Page, name: string) =>
  page.locator("tbody tr.process-row", { has: page.locator(`.process-name[title="${name}"]`) });

type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/** The row's name cell and every button in it, as laid out. */
async function rowLayout(page: Page, name: string) {
  return row(page, name).evaluate((tr) => {
    const box = (e: Element) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    return {
      row: box(tr),
      name: box(tr.firstElementChild!),
      buttons: Array.from(tr.querySelectorAll("button")).map((b) => ({
        box: box(b),
        label: b.getAttribute("aria-label"),
        text: (b as HTMLElement).innerText,
        inName: tr.firstElementChild!.contains(b),
      })),
    };
  });
}

describe("row buttons beside the name", () => {
  test.each([800, 1024, 1600])(
    "at %i px: the name keeps a third, no button lies over it",
    async (width) => {
      const { page } = await showProcesses(width);
      const name = "a-browser-with-a-rather-long-process-name";
      await row(page, "Xorg").click();
      await row(page, name).hover();
      for (const which of ["Xorg", name]) {
        const layout = await rowLayout(page, which);
        expect(layout.name.width).toBeGreaterThanOrEqual(layout.row.width / 3);
        expect(layout.buttons.map((b) => b.label)).toEqual(["Details", "End process"]);
        for (const b of layout.buttons) {
          expect(b.inName).toBe(false);
          expect(overlaps(b.box, layout.name)).toBe(false);
          // Inside the row, never cut.
          expect(b.box.x + b.box.width).toBeLessThanOrEqual(layout.row.x + layout.row.width + 0.5);
        }
        // Labels where the table is widest, icons with their tooltips elsewhere.
        expect(layout.buttons.map((b) => b.text)).toEqual(
          width >= 1600 ? ["Details", "End process"] : ["", ""],
        );
      }
      // A click on the name only selects: nothing asked, no dialog, and Enter opens the details.
      await row(page, name).locator(".process-name").click();
      expect(await page.locator("[role=dialog]").count()).toBe(0);
      await page.keyboard.press("Enter");
      await page.waitForSelector('[data-testid="process-details"]');
      const requests = await page.evaluate(() =>
        (window as any).__fakeBridge.requests.map((r: { cmd: string }) => r.cmd),
      );
      expect(requests).not.toContain("end_process");
    },
  );

  test("End is disabled, with the reason, for halvix, its web view, another user's and pid 1", async () => {
    const { page } = await showProcesses(1600);
    const cases: [string, RegExp | null][] = [
      ["halvix", /halvix does not end itself/],
      ["WebKitWebProcess", /halvix's own web view/],
      ["Xorg", /belongs to another user/],
      ["systemd", /pid 1/],
      ["a-browser-with-a-rather-long-process-name", null],
    ];
    for (const [name, reason] of cases) {
      await page.fill('input[aria-label="Find a process"]', name);
      await row(page, name).click();
      const end = row(page, name).locator("button[data-action=end]");
      expect(await end.isDisabled()).toBe(reason !== null);
      if (reason) expect(await end.getAttribute("title")).toMatch(reason);
    }
  });
});

describe("selection while the rows move", () => {
  test("the selected row stays selected and in view while samples re-sort, and after a search", async () => {
    const o = await showProcesses(800);
    const { page } = o;
    const scroller = page.locator('[data-testid="process-scroll"]');
    const inView = async (name: string) => {
      const view = (await scroller.boundingBox())!;
      const box = (await row(page, name).boundingBox())!;
      return box.y >= view.y && box.y + box.height <= view.y + view.height + 0.5;
    };
    // The sixth row on screen, moved to the top, to the bottom and back by three samples.
    const name = (await page.locator("tbody .process-name").allInnerTexts())[5];
    const target = LIST.find((p) => p.name === name)!;
    await row(page, name).click();
    for (const cpu of [70, 0, 5]) {
      const before = (await row(page, name).boundingBox())!.y;
      const list = LIST.map((p) => (p === target ? { ...p, cpu } : p));
      await o.emit(makeSample({ all_processes: list }));
      expect(await row(page, name).getAttribute("aria-selected")).toBe("true");
      expect(await inView(name)).toBe(true);
      // Sent far down, it keeps its place on screen: the list moved, not the row.
      if (cpu === 0)
        expect(Math.abs((await row(page, name).boundingBox())!.y - before)).toBeLessThan(1);
    }
    // Found by a search, then the search emptied: still selected, still in view.
    const deep = "kworker-56";
    await page.fill('input[aria-label="Find a process"]', deep);
    await row(page, deep).click();
    await page.fill('input[aria-label="Find a process"]', "");
    expect(await row(page, deep).getAttribute("aria-selected")).toBe("true");
    expect(await inView(deep)).toBe(true);
  });
});

describe("3000 processes", () => {
  const MANY = manyProcesses(3000, 1);
  const byName = new Map(MANY.map((p) => [p.name, p]));

  /**
   * Scrolls the table from top to bottom a view at a time and gathers every row drawn on the way,
   * by its place among all rows; also the most rows that were in the document at once.
   */
  const scrollThrough = (page: Page) =>
    page.evaluate(async () => {
      const scroller = document.querySelector<HTMLElement>('[data-testid="process-scroll"]')!;
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const seen: Record<number, { name: string; picked: string }[]> = {};
      let most = 0;
      let missing = 0;
      for (let top = 0; ; top += scroller.clientHeight) {
        scroller.scrollTop = top;
        await frame();
        const rows = [...document.querySelectorAll<HTMLElement>("tbody tr.process-row")];
        most = Math.max(most, rows.length);
        const view = scroller.getBoundingClientRect();
        // Each row that the view shows must be there, drawn: no blank space on the way.
        const header = document.querySelector("thead")!.getBoundingClientRect().height;
        const first = Math.floor(scroller.scrollTop / 41);
        const last = Math.min(3000, Math.ceil((scroller.scrollTop + view.height - header) / 41));
        for (let i = first; i < last; i++)
          if (!rows.some((r) => r.getAttribute("aria-rowindex") === String(i + 2))) missing++;
        for (const r of rows) {
          const at = Number(r.getAttribute("aria-rowindex")) - 2;
          (seen[at] ??= []).push({
            name: r.querySelector(".process-name")!.getAttribute("title")!,
            picked: r.getAttribute("aria-selected")!,
          });
        }
        if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) break;
      }
      return { seen, most, missing };
    });

  /** The rows by place, each place with one process whichever scroll step drew it. */
  const inPlaceOrder = (seen: Record<number, { name: string; picked: string }[]>) =>
    Array.from({ length: MANY.length }, (_, i) => {
      const names = new Set((seen[i] ?? []).map((r) => r.name));
      expect(names.size, `row ${i}`).toBe(1);
      return { name: [...names][0], picked: seen[i].every((r) => r.picked === "true") };
    });

  test("only the rows in view are drawn; scrolling reaches every row once, in order", async () => {
    const { page } = await showProcesses(1024, MANY);
    const { seen, most, missing } = await scrollThrough(page);
    expect(missing).toBe(0);
    // A 600 px window shows about a dozen rows; a margin each side, never the whole list.
    expect(most).toBeLessThan(50);
    const rows = inPlaceOrder(seen).map((r) => byName.get(r.name)!);
    expect(new Set(rows.map((p) => p.pid)).size).toBe(MANY.length);
    // Processor use, highest first; equal ones in the sample's order.
    for (let i = 1; i < rows.length; i++) {
      const [a, b] = [rows[i - 1], rows[i]];
      expect(
        a.cpu > b.cpu || (a.cpu === b.cpu && a.pid < b.pid),
        `${a.name} before ${b.name}`,
      ).toBe(true);
    }
  });

  test("the keyboard moves through all of them and picks them all", async () => {
    const { page } = await showProcesses(1024, MANY);
    const scroller = page.locator('[data-testid="process-scroll"]');
    // Read after the next frame, when the scroll that the key made has drawn its rows.
    const selected = () =>
      page.evaluate(async () => {
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const tr = document.getElementById("selected-process");
        if (!tr) return null;
        const box = tr.getBoundingClientRect();
        const view = tr.closest('[data-testid="process-scroll"]')!.getBoundingClientRect();
        return {
          at: Number(tr.getAttribute("aria-rowindex")) - 2,
          inView: box.top >= view.top && box.bottom <= view.bottom + 0.5,
        };
      });
    await page.locator("tbody tr.process-row").first().click();
    expect(await selected()).toEqual({ at: 0, inView: true });
    // Page by page to the end: each press moves on, the selected row always in view.
    let at = 0;
    while (at < MANY.length - 1) {
      await page.keyboard.press("PageDown");
      const now = (await selected())!;
      expect(now.inView).toBe(true);
      expect(now.at).toBeGreaterThan(at);
      at = now.at;
    }
    expect(at).toBe(MANY.length - 1);
    await page.keyboard.press("Home");
    expect(await selected()).toEqual({ at: 0, inView: true });
    await page.keyboard.press("End");
    expect(await selected()).toEqual({ at: MANY.length - 1, inView: true });
    await page.keyboard.press("ArrowUp");
    expect(await selected()).toEqual({ at: MANY.length - 2, inView: true });

    // From the first row, Shift+End picks every one, drawn or not yet.
    await page.keyboard.press("Home");
    await page.keyboard.press("Shift+End");
    await scroller.evaluate((e) => (e.scrollTop = 0));
    const rows = inPlaceOrder((await scrollThrough(page)).seen);
    expect(rows.filter((r) => !r.picked).map((r) => r.name)).toEqual([]);
  });
});

describe("the details panel", () => {
  test.each([
    [800, "over"],
    [1600, "beside"],
  ])("at %i px it lies %s the table; Escape closes it", async (width, how) => {
    const { page } = await showProcesses(width);
    await row(page, "Xorg").click();
    await page.keyboard.press("Enter");
    const panel = (await page.locator('[data-testid="process-details"]').boundingBox())!;
    const table = (await page.locator('[data-testid="process-scroll"]').boundingBox())!;
    const search = (await page.locator('input[aria-label="Find a process"]').boundingBox())!;
    const tree = (await page.locator('[data-testid="tree-toggle"]').boundingBox())!;
    if (how === "beside") {
      expect(overlaps(panel, table)).toBe(false);
      expect(overlaps(panel, search)).toBe(false);
      expect(overlaps(panel, tree)).toBe(false);
    } else {
      expect(overlaps(panel, table)).toBe(true);
    }
    await screenshot(page, `processes-details-${width}-dark`);
    await page.keyboard.press("Escape");
    expect(await page.locator('[data-testid="process-details"]').count()).toBe(0);
    // The selection goes with the next Escape.
    expect(await row(page, "Xorg").getAttribute("aria-selected")).toBe("true");
    await page.keyboard.press("Escape");
    expect(await row(page, "Xorg").getAttribute("aria-selected")).toBe("false");
  });
});

describe("keyboard", () => {
  test("Ctrl+F and / go to the search, Escape clears it; Ctrl+1..3 switch views; Ctrl+W asks to close", async () => {
    const { page } = await showProcesses(1024);
    const search = page.locator('input[aria-label="Find a process"]');
    await row(page, "Xorg").click();
    await page.keyboard.press("Control+f");
    expect(await search.evaluate((e) => e === document.activeElement)).toBe(true);
    await page.keyboard.type("xorg");
    await page.keyboard.press("Escape");
    expect(await search.inputValue()).toBe("");
    await page.locator('[data-testid="process-scroll"]').focus();
    await page.keyboard.press("/");
    expect(await search.evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await search.inputValue()).toBe("");
    for (const [key, view] of [
      ["1", "Dashboard"],
      ["2", "Resources"],
      ["3", "Processes"],
    ]) {
      await page.keyboard.press(`Control+${key}`);
      expect(await page.locator('nav button[aria-current="page"]').innerText()).toBe(view);
    }
    await page.keyboard.press("Control+w");
    await page.keyboard.press("Control+q");
    const closes = await page.evaluate(
      () =>
        (window as any).__fakeBridge.requests.filter(
          (r: { cmd: string }) => r.cmd === "plugin:window|request_close",
        ).length,
    );
    expect(closes).toBe(2);
  });

  test("the End dialog opens on Cancel with a ring around it, in both themes", async () => {
    const { page } = await showProcesses(800);
    for (const theme of ["dark", "light"]) {
      const name = "a-browser-with-a-rather-long-process-name";
      await row(page, name).click();
      // By the keyboard, then by the mouse: the ring shows however the dialog was opened.
      if (theme === "dark") await page.keyboard.press("Delete");
      else await row(page, name).locator("button[data-action=end]").click();
      const focused = await page.evaluate(() => {
        const e = document.activeElement as HTMLElement;
        return { text: e.textContent, ring: getComputedStyle(e).boxShadow };
      });
      expect(focused.text).toBe("Cancel");
      expect(focused.ring).not.toBe("none");
      await screenshot(page, `processes-dialog-${theme}`);
      await page.keyboard.press("Enter");
      expect(await page.locator("[role=dialog]").count()).toBe(0);
      if (theme === "dark") {
        await page.click('button[aria-label^="Switch to"]');
        await page.waitForTimeout(300);
      }
    }
  });
});

describe("focus", () => {
  test.each(["dark", "light"])(
    "every control reached by Tab shows a ring in the %s theme",
    async (theme) => {
      const { page } = await showProcesses(1600);
      if (theme === "light") await page.click('button[aria-label^="Switch to"]');
      await row(page, "a-browser-with-a-rather-long-process-name").click();
      await page.click('[data-testid="tree-toggle"]');
      await page.click('[data-testid="tree-toggle"]');
      await page.waitForTimeout(300);
      await page.mouse.move(5, 5);
      // From the top of the page, as a keyboard user starts.
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      const seen: { what: string; ring: boolean }[] = [];
      for (let i = 0; i < 14; i++) {
        await page.keyboard.press("Tab");
        const focused = await page.evaluate(() => {
          const e = document.activeElement as HTMLElement;
          // Past the last control the focus leaves the page for a moment.
          if (e === document.body) return null;
          const style = getComputedStyle(e);
          const outline = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
          // A field marks its focus with its border and ring, the table with an inset ring.
          const ring = style.boxShadow !== "none" && style.boxShadow !== "";
          return {
            what: e.getAttribute("aria-label") || e.textContent?.trim() || e.tagName,
            ring: outline || ring,
          };
        });
        if (focused) seen.push(focused);
      }
      expect(seen.filter((s) => !s.ring)).toEqual([]);
      // The tabs, the theme toggle, the tree switch, the search, the sort headers, the table and
      // the selected row's buttons.
      expect(seen.map((s) => s.what)).toEqual(
        expect.arrayContaining([
          "Dashboard",
          "Tree",
          "Find a process",
          "CPU",
          "Details",
          "End process",
        ]),
      );
    },
  );
});

describe("screenshots", () => {
  test.each([800, 1600])(
    "the Processes view at %i px with a selected row, both themes",
    async (width) => {
      const { page } = await showProcesses(width);
      await row(page, "Xorg").click();
      await page.mouse.move(5, 5);
      await screenshot(page, `processes-selected-${width}-dark`);
      await page.click('button[aria-label^="Switch to"]');
      await row(page, "Xorg").click();
      await page.mouse.move(5, 5);
      await screenshot(page, `processes-selected-${width}-light`);
    },
  );
});
