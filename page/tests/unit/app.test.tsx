import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { MonitorApp } from "../../src/MonitorApp";
import { SET_SHOWN_VIEW, WINDOW_SET_THEME } from "../../src/protocol";
import { installFakeBridge, type FakeBridge, type FakeBridgeOptions } from "../support/fakeBridge";
import { GB, makeSample, proc } from "../support/samples";
import { setDocumentHidden } from "../support/visibility";

let fake: FakeBridge | null = null;
// Unmount first, so that the views say goodbye to their own fake bridge.
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
  document.documentElement.className = "";
  setDocumentHidden(false);
});

async function start(options: FakeBridgeOptions = {}) {
  fake = installFakeBridge(window, options);
  const view = render(<MonitorApp />);
  if (!options.silent) {
    // The samples, those of a hidden spell, and the shell's word on the window.
    await waitFor(() => expect(fake!.listenerCount()).toBe(3));
    // Let the answer reach the page too, or it would land in the next test's fake.
    await act(() => new Promise((r) => setTimeout(r, 0)));
  }
  return { view, bridge: fake };
}

async function emit(payload: unknown) {
  await act(() => {
    fake!.emit("metrics-update", payload);
  });
}

const footer = () => screen.getByTestId("footer-status").textContent;
const tab = (name: string) => screen.getByRole("button", { name });

describe("start", () => {
  test("before the first sample: zeros, no footer status, dark theme on the Dashboard", async () => {
    await start();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(screen.getByTestId("dashboard-view")).toBeTruthy();
    expect(footer()).toBe("");
    expect(screen.getByText("v1.0.1")).toBeTruthy();
    const figures = screen.getAllByTestId("gauge-figure").map((e) => e.textContent);
    expect(figures).toEqual(["0", "0"]);
    expect(screen.getAllByTestId("gauge-foot").map((e) => e.textContent)).toEqual([
      "Normal",
      "0 B / 0 B",
    ]);
    expect(screen.getByTestId("rate-down").textContent).toBe("0 B/s");
  });

  test("with no bridge answering, the page still shows its zeros", async () => {
    await start({ silent: true });
    expect(screen.getAllByTestId("gauge-figure").map((e) => e.textContent)).toEqual(["0", "0"]);
    expect(footer()).toBe("");
  });
});

describe("samples", () => {
  test("each sample replaces the figures in the Dashboard and the footer", async () => {
    await start();
    await emit(makeSample({ cpu_usage: 12.5, ram_used: 9.5 * GB, ram_total: 16 * GB }));
    expect(footer()).toBe("CPU: 13%RAM: 9.5 GB");
    await emit(makeSample({ cpu_usage: 80.4, ram_used: 4 * GB, ram_total: 16 * GB }));
    expect(footer()).toBe("CPU: 80%RAM: 4 GB");
    expect(screen.getAllByTestId("gauge-figure").map((e) => e.textContent)).toEqual(["80", "25"]);
  });

  test("the Processes summary's CPU is the footer's, not the mean share of its processes", async () => {
    await start();
    // 2,700 processes at 1 % each and one at 45: the mean share is 1 %, the machine 46 %.
    const many = Array.from({ length: 2700 }, (_, i) => proc(100 + i, `p${i}`, 1));
    for (const cpu of [46.5, 45.49, 0]) {
      await emit(makeSample({ cpu_usage: cpu, all_processes: [proc(9, "busy", 45), ...many] }));
      fireEvent.click(tab("Processes"));
      const summary = screen.getByTestId("summary-cpu").textContent;
      expect(`CPU: ${summary}`).toBe(footer()!.replace(/RAM.*/, ""));
    }
    expect(screen.getByTestId("summary-cpu").textContent).toBe("0%");
  });

  test("null and missing numbers reach the views as 0", async () => {
    await start();
    await emit({ cpu_usage: null, ram_total: 8 * GB });
    expect(footer()).toBe("CPU: 0%RAM: 0 B");
    expect(screen.getAllByTestId("gauge-foot").map((e) => e.textContent)).toEqual([
      "Normal",
      "0 B / 8 GB",
    ]);
    fireEvent.click(tab("Processes"));
    expect(screen.getByTestId("summary-processes").textContent).toBe("0");
  });
});

describe("theme", () => {
  test("the toggle swaps logo, glyph and the root's class; two clicks return to dark", async () => {
    await start();
    const logo = () => screen.getByAltText("HALVIX").getAttribute("src");
    const darkLogo = logo();
    expect(darkLogo).toContain("logo-white");
    const toggle = () => screen.getByRole("button", { name: /Switch to/ });
    expect(toggle().querySelector(".lucide-sun")).toBeTruthy();
    fireEvent.click(toggle());
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(logo()).toContain("logo-black");
    expect(toggle().querySelector(".lucide-moon")).toBeTruthy();
    fireEvent.click(toggle());
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(logo()).toBe(darkLogo);
  });

  test("the window hears the theme at start and at each toggle", async () => {
    const { bridge } = await start();
    const told = () => bridge.requests.filter((r) => r.cmd === WINDOW_SET_THEME).map((r) => r.args);
    expect(told()).toEqual([{ dark: true }]);
    const toggle = () => screen.getByRole("button", { name: /Switch to/ });
    fireEvent.click(toggle());
    fireEvent.click(toggle());
    expect(told()).toEqual([{ dark: true }, { dark: false }, { dark: true }]);
  });
});

/** Gives charts a size, which happy-dom does not lay out; returns the function that undoes it. */
function sizeCharts(): () => void {
  const width = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientWidth");
  const height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight");
  Object.defineProperty(HTMLElement.prototype, "clientWidth", {
    configurable: true,
    get: () => 600,
  });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get: () => 200,
  });
  return () => {
    if (width) Object.defineProperty(HTMLElement.prototype, "clientWidth", width);
    if (height) Object.defineProperty(HTMLElement.prototype, "clientHeight", height);
  };
}

/** Segments of the processor chart's curve: one fewer than its points. */
const curveSegments = () =>
  document.querySelector('[data-role="line"]')!.getAttribute("d")!.match(/C/g)?.length ?? 0;

describe("hidden page", () => {
  const hideBy = {
    "the web view hides the document": (hidden: boolean) => setDocumentHidden(hidden),
    "the shell says the window is covered": (hidden: boolean) =>
      act(() => {
        fake!.emit("window-visibility", { visible: !hidden });
      }),
  };

  test.each(Object.keys(hideBy) as (keyof typeof hideBy)[])(
    "when %s, samples are taken in and nothing is drawn until it is shown again",
    async (how) => {
      const unsize = sizeCharts();
      try {
        await start();
        fireEvent.click(tab("Resources"));
        await emit(makeSample({ cpu_usage: 10 }));
        await hideBy[how](true);
        const changes: MutationRecord[] = [];
        const observer = new MutationObserver((records) => changes.push(...records));
        observer.observe(document.body, {
          subtree: true,
          childList: true,
          attributes: true,
          characterData: true,
        });
        for (const cpu of [20, 30, 40])
          await emit(makeSample({ cpu_usage: cpu, ram_used: cpu * GB }));
        await act(() => new Promise((r) => setTimeout(r, 0)));
        changes.push(...observer.takeRecords());
        observer.disconnect();
        expect(changes).toEqual([]);
        expect(footer()).toBe("CPU: 10%RAM: 6 GB");

        await hideBy[how](false);
        expect(footer()).toBe("CPU: 40%RAM: 40 GB");
        // Four samples, four points: none of those taken while hidden is missing.
        expect(curveSegments()).toBe(3);
      } finally {
        unsize();
      }
    },
  );

  test("the samples held while hidden come as one history: every point, then a whole sample", async () => {
    const unsize = sizeCharts();
    try {
      await start();
      fireEvent.click(tab("Resources"));
      await emit(makeSample({ cpu_usage: 10, all_processes: [proc(1, "init", 0, 1)] }));
      const held = [20, 30, 40].map((cpu, i) =>
        makeSample({ cpu_usage: cpu, ram_used: cpu * GB, all_processes: null, sampled_at: i + 1 }),
      );
      await act(() => {
        fake!.emit("metrics-history", [...held, "not a sample", null]);
      });
      expect(footer()).toBe("CPU: 40%RAM: 40 GB");
      expect(curveSegments()).toBe(3);
      fireEvent.click(tab("Processes"));
      // The list of the last whole sample stays until the next one.
      expect(screen.getAllByText("init").length).toBeGreaterThan(0);
      await emit(makeSample({ cpu_usage: 50, all_processes: [proc(2, "fresh", 0, 1)] }));
      expect(screen.getAllByText("fresh").length).toBeGreaterThan(0);
      expect(screen.queryAllByText("init")).toEqual([]);
      for (const payload of [null, {}, "x", 7])
        await act(() => {
          fake!.emit("metrics-history", payload);
        });
      expect(footer()).toBe("CPU: 50%RAM: 6 GB");
    } finally {
      unsize();
    }
  });

  test("a shell event without a clear answer changes nothing", async () => {
    await start();
    for (const payload of [null, {}, { visible: "no" }])
      await act(() => {
        fake!.emit("window-visibility", payload);
      });
    await emit(makeSample({ cpu_usage: 55 }));
    expect(footer()).toBe("CPU: 55%RAM: 6 GB");
  });
});

describe("view switching", () => {
  test("a view once shown stays in the document, hidden, and samples change nothing in it", async () => {
    const unsize = sizeCharts();
    try {
      await start();
      const processes = [proc(1, "init", 0.5, GB), proc(2, "editor", 40, 2 * GB)];
      await emit(makeSample({ cpu_usage: 10, all_processes: processes }));
      fireEvent.click(tab("Resources"));
      const resources = screen.getByTestId("resources-view");
      fireEvent.click(tab("Processes"));
      const processTable = screen.getByTestId("processes-view");
      fireEvent.click(tab("Dashboard"));
      expect(resources.closest("[hidden]")).toBeTruthy();
      expect(processTable.closest("[hidden]")).toBeTruthy();
      expect(screen.getByTestId("dashboard-view").closest("[hidden]")).toBeNull();

      const changes: MutationRecord[] = [];
      const observer = new MutationObserver((records) => changes.push(...records));
      for (const hidden of [resources, processTable])
        observer.observe(hidden, {
          subtree: true,
          childList: true,
          attributes: true,
          characterData: true,
        });
      const more = [...processes, proc(3, "compiler", 90, 3 * GB)];
      for (const cpu of [55, 66, 77])
        await emit(makeSample({ cpu_usage: cpu, all_processes: more }));
      changes.push(...observer.takeRecords());
      observer.disconnect();
      expect(changes).toEqual([]);
      expect(screen.getAllByTestId("gauge-figure")[0].textContent).toBe("77");

      // Shown again: the same document, drawn from the latest sample and the whole history.
      fireEvent.click(tab("Resources"));
      expect(screen.getByTestId("resources-view")).toBe(resources);
      expect(screen.getByTestId("headline-figure").textContent).toBe("77.0%");
      expect(curveSegments()).toBe(3);
      fireEvent.click(tab("Processes"));
      expect(screen.getByTestId("processes-view")).toBe(processTable);
      expect(screen.getByTestId("summary-processes").textContent).toBe("3");
    } finally {
      unsize();
    }
  });

  test("switching views keeps no old drawings: what the renderer holds stays the same", async () => {
    // Everything the renderer's trees reach, from each root it drew into (its element trees,
    // components, hooks and the props they hold), document nodes left out.
    const held = () => {
      const seen = new Set<object>();
      const roots = [...document.querySelectorAll("*")].filter((e) => "__k" in e);
      const queue: unknown[] = roots.map((e) => (e as unknown as { __k: unknown }).__k);
      while (queue.length > 0) {
        const o = queue.pop();
        if (o === null || (typeof o !== "object" && typeof o !== "function")) continue;
        if (seen.has(o) || o instanceof Node || o === window) continue;
        seen.add(o);
        for (const key of Object.getOwnPropertyNames(o))
          queue.push((o as Record<string, unknown>)[key]);
      }
      return seen.size;
    };
    const processes = [proc(1, "init", 0.5, GB), proc(2, "editor", 40, 2 * GB)];
    const cycle = async (cpu: number) => {
      for (const name of ["Resources", "Processes", "Dashboard"]) {
        fireEvent.click(tab(name));
        // The Dashboard asks for the greeting each time it is shown: let the answer land.
        await act(() => new Promise((r) => setTimeout(r, 0)));
        await emit(makeSample({ cpu_usage: cpu, all_processes: processes }));
      }
    };
    await start({ systemInfo: { username: "ada", hostname: "box", os: "Debian 12" } });
    for (let i = 0; i < 3; i++) await cycle(i);
    const early = held();
    for (let i = 0; i < 30; i++) await cycle(i);
    // The histories grow by a point a sample; everything else must stay put.
    expect(held() - early).toBeLessThan(30 * 3 * 20);
  });

  test("the Dashboard's clock runs only while the Dashboard is shown", async () => {
    const live = new Set<unknown>();
    const setInterval = window.setInterval;
    const clearInterval = window.clearInterval;
    // The clock's timer ticks each second (the test library polls with timers of its own).
    const started = vi.spyOn(window, "setInterval").mockImplementation(((...args: unknown[]) => {
      const id = (setInterval as (...a: unknown[]) => number)(...args);
      if (args[1] === 1000) live.add(id);
      return id;
    }) as typeof window.setInterval);
    const cleared = vi.spyOn(window, "clearInterval").mockImplementation((id) => {
      live.delete(id);
      clearInterval(id);
    });
    try {
      await start();
      expect(live.size).toBe(1);
      fireEvent.click(tab("Resources"));
      await act(() => new Promise((r) => setTimeout(r, 0)));
      expect(live.size).toBe(0);
      fireEvent.click(tab("Processes"));
      await emit(makeSample({ cpu_usage: 30 }));
      expect(live.size).toBe(0);
      fireEvent.click(tab("Dashboard"));
      await act(() => new Promise((r) => setTimeout(r, 0)));
      expect(live.size).toBe(1);
    } finally {
      cleanup();
      started.mockRestore();
      cleared.mockRestore();
    }
  });

  test("resets the views' own state but not the histories, which grow in every view", async () => {
    const unsize = sizeCharts();
    try {
      await start();
      const processes = [proc(1, "init", 0.5, GB), proc(2, "editor", 40, 2 * GB)];
      await emit(makeSample({ cpu_usage: 10, all_processes: processes }));

      fireEvent.click(tab("Processes"));
      const search = screen.getByPlaceholderText("Find a process...") as HTMLInputElement;
      fireEvent.input(search, { target: { value: "ed" } });
      fireEvent.click(screen.getByRole("button", { name: "Memory" }));
      fireEvent.click(screen.getByTestId("tree-toggle"));
      await emit(makeSample({ cpu_usage: 20, all_processes: processes }));
      // The query, the sort order and the tree outlive new samples while the view stays.
      expect(search.value).toBe("ed");
      expect(screen.getByTestId("tree-toggle").getAttribute("aria-pressed")).toBe("true");
      expect(screen.getAllByRole("row")).toHaveLength(2);

      fireEvent.click(tab("Resources"));
      fireEvent.click(screen.getByTestId("sidebar-memory"));
      expect(screen.getByTestId("detail-memory")).toBeTruthy();
      await emit(makeSample({ cpu_usage: 30, all_processes: processes }));

      fireEvent.click(tab("Processes"));
      const fresh = screen.getByPlaceholderText("Find a process...") as HTMLInputElement;
      expect(fresh.value).toBe("");
      expect(screen.getByTestId("tree-toggle").getAttribute("aria-pressed")).toBe("false");
      expect(screen.getAllByRole("row")).toHaveLength(3);
      expect(
        screen.getByRole("button", { name: "CPU" }).closest("th")!.getAttribute("aria-sort"),
      ).toBe("descending");

      fireEvent.click(tab("Resources"));
      expect(screen.getByTestId("detail-cpu")).toBeTruthy();
      // Three samples, three points: the curve has two segments.
      expect(curveSegments()).toBe(2);
    } finally {
      unsize();
    }
  });

  test("coming back to the Dashboard asks for the greeting again; the footer runs on", async () => {
    const { bridge } = await start({ systemInfo: null });
    await emit(makeSample({ cpu_usage: 42 }));
    const asked = () => bridge.requests.filter((r) => r.cmd === "get_system_info").length;
    expect(asked()).toBe(1);
    fireEvent.click(tab("Dashboard"));
    expect(asked()).toBe(1);
    fireEvent.click(tab("Resources"));
    fireEvent.click(tab("Dashboard"));
    expect(asked()).toBe(2);
    expect(footer()).toBe("CPU: 42%RAM: 6 GB");
  });
});

test("the native side hears of every view the page shows, starting with the Dashboard", async () => {
  const { bridge } = await start();
  const told = () =>
    bridge.requests.filter((r) => r.cmd === SET_SHOWN_VIEW).map((r) => r.args.view);
  expect(told()).toEqual(["dashboard"]);
  fireEvent.click(tab("Processes"));
  fireEvent.click(tab("Processes"));
  fireEvent.click(tab("Resources"));
  fireEvent.click(tab("Dashboard"));
  // Clicking the shown view again tells nothing new.
  expect(told()).toEqual(["dashboard", "processes", "resources", "dashboard"]);
});

test("the native side hears when the page is hidden and shown again, with the view", async () => {
  const { bridge } = await start();
  const told = () =>
    bridge.requests.filter((r) => r.cmd === SET_SHOWN_VIEW).map((r) => [r.args.view, r.args.shown]);
  fireEvent.click(tab("Processes"));
  await setDocumentHidden(true);
  await act(() => {
    fake!.emit("window-visibility", { visible: false });
  });
  await setDocumentHidden(false);
  await act(() => {
    fake!.emit("window-visibility", { visible: true });
  });
  fireEvent.click(tab("Resources"));
  expect(told()).toEqual([
    ["dashboard", true],
    ["processes", true],
    ["processes", false],
    ["processes", true],
    ["resources", true],
  ]);
});

test("the per-processor histories reach the Resources view and grow with each sample", async () => {
  await start();
  fireEvent.click(tab("Resources"));
  await emit(makeSample({ cpu_usages: [10, 90] }));
  await emit(makeSample({ cpu_usages: [20, 80] }));
  const labels = screen.getAllByTestId("processor-cell").map((c) => c.getAttribute("aria-label"));
  expect(labels).toEqual(["Processor 0: 20%", "Processor 1: 80%"]);
  const points = screen.getAllByTestId("processor-cell")[1].querySelector("polyline")!;
  expect(points.getAttribute("points")).toBe("58,10 59,20");
});

test("a page removed before its subscription is in place unlistens as soon as it is", async () => {
  fake = installFakeBridge(window);
  const release = fake.holdNextListen();
  const view = render(<MonitorApp />);
  await act(() => new Promise((r) => setTimeout(r, 5)));
  view.unmount();
  release();
  // Every subscription, the one held back included, is ended.
  await waitFor(() =>
    expect(fake!.requests.filter((r) => r.cmd === "plugin:event|unlisten")).toHaveLength(3),
  );
  expect(fake.listenerCount()).toBe(0);
});
