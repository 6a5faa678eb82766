import { afterEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/preact";
import { ResourcesView } from "../../src/views/ResourcesView";
import { fillTransition } from "../../src/views/ResourceDetail";
import { HistoryChart } from "../../src/views/HistoryChart";
import { formatBytes } from "../../src/format";
import { gridDensity } from "../../src/views/ProcessorGrid";
import { GB, makeSample, proc } from "../support/samples";
import { sized } from "../support/sized";

afterEach(() => {
  document.documentElement.className = "";
});

const sidebarValues = () => screen.getAllByTestId("sidebar-value").map((e) => e.textContent);
const tiles = () =>
  screen.getAllByTestId("memory-tile").map((e) => e.lastElementChild!.textContent);

describe("before the first sample", () => {
  test("zeros in the sidebar and both detail forms, empty charts", () => {
    render(
      <ResourcesView metrics={null} cpuHistory={[]} ramHistory={[]} formatBytes={formatBytes} />,
    );
    expect(sidebarValues()).toEqual(["0%", "0%"]);
    expect(screen.getByText("0 B/0 B")).toBeTruthy();
    expect(screen.getByTestId("headline-figure").textContent).toBe("0.0%");
    expect(screen.getByText("Utilization").nextElementSibling!.textContent).toBe("0.0%");
    expect(document.querySelector('[data-role="line"]')).toBeNull();
    fireEvent.click(screen.getByTestId("sidebar-memory"));
    expect(screen.getByTestId("headline-figure").textContent).toBe("0 B");
    expect(screen.getByTestId("usage-percent").textContent).toBe("0%");
    expect(screen.getByTestId("usage-fill").style.width).toBe("0%");
    // Figures that only a sample carries are unknown, not zero.
    expect(tiles()).toEqual(["0 B", "0 B", "--", "0%", "--", "--"]);
    fireEvent.click(screen.getByTestId("sidebar-cpu"));
    expect(statRows()).toEqual(NO_FIGURES);
    expect(screen.queryByTestId("processor-grid")).toBeNull();
  });
});

const statRows = () =>
  Object.fromEntries(
    Array.from(document.querySelectorAll('[data-testid="detail-cpu"] .grid > div > div')).map(
      (row) => [row.firstElementChild!.textContent, row.lastElementChild!.textContent],
    ),
  );

const NO_FIGURES = {
  Utilization: "0.0%",
  Speed: "-- GHz",
  Processes: "--",
  Threads: "--",
  Uptime: "--",
  "Base speed": "-- GHz",
  Sockets: "--",
  Cores: "--",
  "Logical processors": "--",
};

describe("the processor form's figures", () => {
  const full = makeSample({
    cpu_usage: 23.45,
    all_processes: [proc(1, "init"), proc(2, "sh"), proc(3, "x")],
    cpu_usages: [10, 20],
    cpu_speed: 2596120000,
    thread_count: 486,
    uptime: 3 * 86400 + 4 * 3600 + 5 * 60 + 6.9,
    cpu_model: "AMD EPYC 7B13",
    cpu_logical: 16,
    cpu_sockets: 2,
    cpu_cores: 8,
    cpu_base_speed: 2450000000,
  });

  const FULL_ROWS = {
    Utilization: "23.4%",
    Speed: "2.60 GHz",
    Processes: "3",
    Threads: "486",
    Uptime: "3:04:05:06",
    "Base speed": "2.45 GHz",
    Sockets: "2",
    Cores: "8",
    "Logical processors": "16",
  };

  test.each([
    ["every figure the machine gives", full, FULL_ROWS],
    [
      "a machine without frequency or topology figures",
      makeSample({
        ...full,
        cpu_speed: null,
        cpu_base_speed: null,
        cpu_sockets: null,
        cpu_cores: null,
        cpu_logical: 0,
      }),
      {
        Utilization: "23.4%",
        Speed: "-- GHz",
        Processes: "3",
        Threads: "486",
        Uptime: "3:04:05:06",
        "Base speed": "-- GHz",
        Sockets: "--",
        Cores: "--",
        // The number of processors measured stands in.
        "Logical processors": "2",
      },
    ],
    [
      "a sample that counts the processes but sends no list (another view is shown)",
      makeSample({ ...full, all_processes: null, process_count: 412 }),
      { ...FULL_ROWS, Processes: "412" },
    ],
    [
      "a sample that read no process (taken while hidden) counts none, whatever list is kept",
      makeSample({ ...full, process_count: null, thread_count: null }),
      { ...FULL_ROWS, Processes: "--", Threads: "--" },
    ],
    [
      "a sample of the first record form, with none of the later keys",
      makeSample({ cpu_usage: 5, all_processes: [] }),
      { ...NO_FIGURES, Utilization: "5.0%", Processes: "0" },
    ],
  ])("%s", (_, sample, rows) => {
    render(
      <ResourcesView metrics={sample} cpuHistory={[]} ramHistory={[]} formatBytes={formatBytes} />,
    );
    expect(statRows()).toEqual(rows);
  });

  test("the sidebar names the processor's model, or says Processor when it is unknown", () => {
    const { unmount } = render(
      <ResourcesView metrics={full} cpuHistory={[]} ramHistory={[]} formatBytes={formatBytes} />,
    );
    expect(screen.getByTestId("sidebar-cpu").textContent).toContain("AMD EPYC 7B13");
    // A long model is cut with an ellipsis; the whole of it is the line's tooltip.
    expect(screen.getByTitle("AMD EPYC 7B13").textContent).toBe("AMD EPYC 7B13");
    unmount();
    render(
      <ResourcesView
        metrics={makeSample({ cpu_model: "" })}
        cpuHistory={[]}
        ramHistory={[]}
        formatBytes={formatBytes}
      />,
    );
    expect(screen.getByTestId("sidebar-cpu").textContent).toContain("Processor");
  });
});

describe("the per-processor grid", () => {
  const histories = (count: number) =>
    Array.from({ length: count }, (_, i) => Array.from({ length: 60 }, (_, t) => (i + t) % 101));

  test.each([1, 15, 128])("%i processors: one cell each, in order, with its latest usage", (n) => {
    render(
      <ResourcesView
        metrics={makeSample()}
        cpuHistory={[]}
        ramHistory={[]}
        processorHistories={histories(n)}
        formatBytes={formatBytes}
      />,
    );
    const cells = screen.getAllByTestId("processor-cell");
    expect(cells).toHaveLength(n);
    expect(cells.map((c) => c.getAttribute("aria-label"))).toEqual(
      histories(n).map((h, i) => `Processor ${i}: ${h[59]}%`),
    );
    // Each cell draws its own 60 samples.
    expect(cells[n - 1].querySelector("polyline")!.getAttribute("points")!.split(" ")).toHaveLength(
      60,
    );
  });

  test("the cells get smaller as the processors get more", () => {
    const widths = [1, 15, 16, 17, 64, 65, 128].map((n) => gridDensity(n).minWidth);
    expect(widths).toEqual([
      "5.5rem",
      "5.5rem",
      "5.5rem",
      "4.5rem",
      "4.5rem",
      "3.75rem",
      "3.75rem",
    ]);
  });
});

describe("with a sample", () => {
  const sample = makeSample({ cpu_usage: 23.45, ram_used: 6 * GB, ram_total: 16 * GB });

  test("the processor form shows one decimal; a sample without the later figures shows --", () => {
    render(
      <ResourcesView metrics={sample} cpuHistory={[]} ramHistory={[]} formatBytes={formatBytes} />,
    );
    expect(screen.getByTestId("headline-figure").textContent).toBe("23.4%");
    expect(sidebarValues()).toEqual(["23%", "38%"]);
    expect(screen.getByText("Speed").nextElementSibling!.textContent).toBe("-- GHz");
    expect(screen.getByText("Cores").nextElementSibling!.textContent).toBe("--");
  });

  test("the memory form's commit charge, cache and swap, each unknown until sent", () => {
    const more = makeSample({
      ram_used: 1 * GB,
      ram_total: 3 * GB,
      ram_committed: 5 * GB,
      ram_cached: 512 * 1048576,
      swap_used: 256 * 1048576,
      swap_total: 2 * GB,
    });
    render(
      <ResourcesView metrics={more} cpuHistory={[]} ramHistory={[]} formatBytes={formatBytes} />,
    );
    fireEvent.click(screen.getByTestId("sidebar-memory"));
    // Committed is the commit charge, which may exceed the memory installed.
    expect(tiles()).toEqual(["1 GB", "2 GB", "5 GB", "33%", "512 MB", "256 MB/2 GB"]);
  });

  test("the memory form: total in the headline, the bar at the unrounded share, the tiles", () => {
    const odd = makeSample({ ram_used: 1 * GB, ram_total: 3 * GB });
    render(
      <ResourcesView metrics={odd} cpuHistory={[]} ramHistory={[]} formatBytes={formatBytes} />,
    );
    fireEvent.click(screen.getByTestId("sidebar-memory"));
    expect(screen.getByTestId("sidebar-memory").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByTestId("headline-figure").textContent).toBe("3 GB");
    expect(screen.getByTestId("usage-percent").textContent).toBe("33%");
    expect(parseFloat(screen.getByTestId("usage-fill").style.width)).toBeCloseTo(100 / 3, 10);
    expect(tiles()).toEqual(["1 GB", "2 GB", "--", "33%", "--", "--"]);
  });

  test("a memory total of 0 reads 0% everywhere with an empty bar", () => {
    const zero = makeSample({ ram_used: 2 * GB, ram_total: 0 });
    render(
      <ResourcesView metrics={zero} cpuHistory={[]} ramHistory={[]} formatBytes={formatBytes} />,
    );
    expect(sidebarValues()[1]).toBe("0%");
    fireEvent.click(screen.getByTestId("sidebar-memory"));
    expect(screen.getByTestId("usage-fill").style.width).toBe("0%");
    expect(tiles()[3]).toBe("0%");
  });
});

describe("history chart", () => {
  const points = [3, 36.87391, 12].map((value, i) => ({ time: `t${i}`, value }));

  test("draws the curve, the gradient fill it names, and labels at the computed ticks", async () => {
    await sized(() => {
      render(<HistoryChart data={points} colorVar="--primary" title="% Utilization" unit="%" />);
      const labels = Array.from(document.querySelectorAll('[data-role="y-ticks"] text')).map(
        (t) => t.textContent,
      );
      expect(labels).toEqual(["0", "15", "30", "41.87391"]);
      expect(document.querySelectorAll('[data-role="grid"] line')).toHaveLength(4);
      const fill = document.querySelector('[data-role="area"]')!.getAttribute("fill")!;
      const id = fill.match(/^url\(#(.+)\)$/)![1];
      expect(document.getElementById(id)?.tagName.toLowerCase()).toBe("lineargradient");
      // The first point at the left edge of the plot (10px margin + 35px axis), the last at the right.
      const line = document.querySelector('[data-role="line"]')!.getAttribute("d")!;
      expect(line.startsWith("M45,")).toBe(true);
      expect(line).toMatch(/390,[\d.]+$/);
    });
  });

  test("follows the root's class dark and recolours at once", async () => {
    await sized(async () => {
      render(<HistoryChart data={points} colorVar="--secondary" title="Memory usage" unit=" GB" />);
      const stroke = () => document.querySelector('[data-role="line"]')!.getAttribute("stroke");
      expect(stroke()).toBe("#495057");
      await act(async () => {
        document.documentElement.classList.add("dark");
        await new Promise((r) => setTimeout(r, 0));
      });
      expect(stroke()).toBe("#c9d1d9");
      expect(document.querySelector('[data-role="y-ticks"]')!.getAttribute("fill")).toBe("#c9d1d9");
    });
  });

  test("says what it shows, and its tooltip follows the data under a still pointer", async () => {
    await sized(() => {
      const chart = (values: number[]) => (
        <HistoryChart
          data={values.map((value, i) => ({ time: `t${i}`, value }))}
          colorVar="--primary"
          title="% Utilization"
          unit="%"
        />
      );
      const { rerender } = render(chart([3, 36.87391, 12]));
      expect(screen.getByRole("img").getAttribute("aria-label")).toBe(
        "% Utilization, last 3 samples: now 12.0%, highest 36.9%",
      );
      const svg = document.querySelector("svg")!;
      svg.getBoundingClientRect = () => ({ left: 0, top: 0 }) as DOMRect;
      fireEvent.pointerMove(svg, { clientX: 390, clientY: 100 });
      const tip = () => screen.getByTestId("chart-tooltip").textContent;
      expect(tip()).toBe("% Utilization : 12.0%");
      // The next sample: the point at the right edge is the new one.
      rerender(chart([3, 36.87391, 12, 23.46]));
      expect(tip()).toBe("% Utilization : 23.5%");
      // Emptied, no old figure stays up.
      rerender(chart([]));
      expect(screen.queryByTestId("chart-tooltip")).toBeNull();
      expect(screen.getByRole("img").getAttribute("aria-label")).toBe(
        "% Utilization: no samples yet",
      );
    });
  });

  test("an empty history draws no curve, ticks or grid, only the title", async () => {
    await sized(() => {
      render(<HistoryChart data={[]} colorVar="--primary" title="% Utilization" unit="%" />);
      expect(screen.getByText("% Utilization")).toBeTruthy();
      expect(document.querySelector('[data-role="line"]')).toBeNull();
      expect(document.querySelectorAll("text, line")).toHaveLength(0);
    });
  });
});

describe("the usage bar's fill", () => {
  const FADE = "width 300ms cubic-bezier(0.4, 0, 0.2, 1)";

  test.each([
    // from, to, bar width in px -> transition
    [null, 40, 600, FADE],
    [40, 40, 600, FADE],
    [40, 40.05, 600, "none"], // 0.3 px
    [40, 40.1, 600, FADE], // 0.6 px
    [40, 39.95, 600, "none"],
    [40, 52, 600, FADE],
    [40, 40.05, 0, FADE], // width not known yet
  ])("from %s%% to %s%% of %ipx: %s", (from, to, px, want) => {
    expect(fillTransition(from, to, px)).toBe(want);
  });

  test("a change under half a pixel of the bar is drawn at once, a larger one fades", () => {
    let report: (width: number) => void = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: (entries: { contentRect: { width: number } }[]) => void) {
          report = (width) => callback([{ contentRect: { width } }]);
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      const at = (used: number) => (
        <ResourcesView
          metrics={makeSample({ ram_used: used, ram_total: 16 * GB })}
          cpuHistory={[]}
          ramHistory={[]}
          formatBytes={formatBytes}
        />
      );
      const view = render(at(6 * GB));
      fireEvent.click(screen.getByTestId("sidebar-memory"));
      act(() => report(600));
      const fill = () => screen.getByTestId("usage-fill").style;
      // 4 MB of 16 GB: 0.15 px of a 600 px bar.
      view.rerender(at(6 * GB + 4 * 2 ** 20));
      expect(fill().transition).toBe("none");
      expect(parseFloat(fill().width)).toBeCloseTo((100 * (6 * GB + 4 * 2 ** 20)) / (16 * GB), 10);
      view.rerender(at(7 * GB));
      expect(fill().transition).toBe(FADE);
      expect(fill().width).toBe("43.75%");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
