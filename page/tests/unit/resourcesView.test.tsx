import { afterEach, describe, expect, test } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/preact";
import { ResourcesView } from "../../src/views/ResourcesView";
import { HistoryChart } from "../../src/views/HistoryChart";
import { formatBytes } from "../../src/format";
import { GB, makeSample } from "../support/samples";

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
    expect(tiles()).toEqual(["0 B", "0 B", "0 B", "0%"]);
  });
});

describe("with a sample", () => {
  const sample = makeSample({ cpu_usage: 23.45, ram_used: 6 * GB, ram_total: 16 * GB });

  test("the processor form shows one decimal and the fixed rows", () => {
    render(
      <ResourcesView metrics={sample} cpuHistory={[]} ramHistory={[]} formatBytes={formatBytes} />,
    );
    expect(screen.getByTestId("headline-figure").textContent).toBe("23.4%");
    expect(sidebarValues()).toEqual(["23%", "38%"]);
    expect(screen.getByText("Speed").nextElementSibling!.textContent).toBe("-- GHz");
    expect(screen.getByText("Cores").nextElementSibling!.textContent).toBe("--");
  });

  test("the memory form: total in the headline, the bar at the unrounded share, four tiles", () => {
    const odd = makeSample({ ram_used: 1 * GB, ram_total: 3 * GB });
    render(
      <ResourcesView metrics={odd} cpuHistory={[]} ramHistory={[]} formatBytes={formatBytes} />,
    );
    fireEvent.click(screen.getByTestId("sidebar-memory"));
    expect(screen.getByTestId("sidebar-memory").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByTestId("headline-figure").textContent).toBe("3 GB");
    expect(screen.getByTestId("usage-percent").textContent).toBe("33%");
    expect(parseFloat(screen.getByTestId("usage-fill").style.width)).toBeCloseTo(100 / 3, 10);
    expect(tiles()).toEqual(["1 GB", "2 GB", "1 GB", "33%"]);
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
  async function sized(run: () => void | Promise<void>) {
    const width = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientWidth")!;
    const height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight")!;
    Object.defineProperty(HTMLElement.prototype, "clientWidth", {
      configurable: true,
      get: () => 400,
    });
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get: () => 220,
    });
    try {
      await run();
    } finally {
      Object.defineProperty(HTMLElement.prototype, "clientWidth", width);
      Object.defineProperty(HTMLElement.prototype, "clientHeight", height);
    }
  }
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

  test("an empty history draws no curve, ticks or grid, only the title", async () => {
    await sized(() => {
      render(<HistoryChart data={[]} colorVar="--primary" title="% Utilization" unit="%" />);
      expect(screen.getByText("% Utilization")).toBeTruthy();
      expect(document.querySelector('[data-role="line"]')).toBeNull();
      expect(document.querySelectorAll("text, line")).toHaveLength(0);
    });
  });
});
