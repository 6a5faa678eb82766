import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, render, screen, waitFor } from "@testing-library/preact";
import { DashboardView, cpuStatus, type DashboardViewProps } from "../../src/views/DashboardView";
import { RingGauge } from "../../src/views/RingGauge";
import { MIN_STEP_PX, STEP_MS, SWEEP_MS, standardEase, sweep } from "../../src/views/gaugeSweep";
import { formatBytes } from "../../src/format";
import { installFakeBridge, type FakeBridge, type FakeBridgeOptions } from "../support/fakeBridge";
import { GB } from "../support/samples";
import { setDocumentHidden } from "../support/visibility";

let fake: FakeBridge | null = null;
function useFake(options: FakeBridgeOptions) {
  fake = installFakeBridge(window, options);
  return fake;
}
// Unmount first, so that the views say goodbye to their own fake bridge.
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
  setDocumentHidden(false);
  vi.useRealTimers();
});

const props = (overrides: Partial<DashboardViewProps> = {}): DashboardViewProps => ({
  cpuUsage: 0,
  ramUsed: 0,
  ramTotal: 0,
  netRx: 0,
  netTx: 0,
  formatBytes,
  isDark: true,
  ...overrides,
});

const figure = (card: string) =>
  screen.getByTestId(card).querySelector('[data-testid="gauge-figure"]')!.textContent;
const foot = (card: string) =>
  screen.getByTestId(card).querySelector('[data-testid="gauge-foot"]')!;

describe("processor status", () => {
  test.each([
    [50, "50", "Normal", "text-hv-success"],
    [50.4, "50", "Moderate", "text-hv-warning"],
    [80, "80", "Moderate", "text-hv-warning"],
    [80.4, "80", "High", "text-hv-error"],
    [99.5, "100", "High", "text-hv-error"],
    [0, "0", "Normal", "text-hv-success"],
  ])("at %s percent the gauge reads %s and the status %s", (cpu, shown, word, cls) => {
    useFake({});
    render(<DashboardView {...props({ cpuUsage: cpu })} />);
    expect(figure("cpu-card")).toBe(shown);
    expect(foot("cpu-card").textContent).toBe(word);
    expect(foot("cpu-card").className).toContain(cls);
    expect(cpuStatus(cpu).word).toBe(word);
  });
});

describe("the gauges' text alternatives", () => {
  test("name each gauge and say the figure it shows, rounded as shown", () => {
    useFake({});
    render(<DashboardView {...props({ cpuUsage: 99.5, ramUsed: 4 * GB, ramTotal: 16 * GB })} />);
    const gauges = screen.getAllByRole("img").filter((e) => e.dataset.testid === "gauge");
    expect(gauges.map((g) => g.getAttribute("aria-label"))).toEqual([
      "Processor load: 100%",
      "Memory in use: 25%",
    ]);
    expect(figure("cpu-card")).toBe("100");
    // Nothing in the view takes the focus: the keyboard scrolls it through the view itself.
    expect(screen.getByRole("region", { name: "Dashboard" }).tabIndex).toBe(0);
  });
});

describe("memory card", () => {
  test("a total of 0 gives 0 in the gauge whatever is in use", () => {
    useFake({});
    render(<DashboardView {...props({ ramUsed: 5 * GB, ramTotal: 0 })} />);
    expect(figure("memory-card")).toBe("0");
  });

  test("shows the share and the used and total bytes", () => {
    useFake({});
    render(
      <DashboardView
        {...props({ ramUsed: 9.5 * GB, ramTotal: 16 * GB, netRx: 524288, netTx: 0 })}
      />,
    );
    expect(figure("memory-card")).toBe("59");
    expect(foot("memory-card").textContent).toBe("9.5 GB / 16 GB");
    expect(screen.getByTestId("rate-down").textContent).toBe("512 KB/s");
    expect(screen.getByTestId("rate-up").textContent).toBe("0 B/s");
  });
});

describe("greeting", () => {
  test("shows the answer of get_system_info, asked once with no arguments", async () => {
    const bridge = useFake({ systemInfo: { username: "ada", hostname: "box", os: "Debian 12" } });
    render(<DashboardView {...props()} />);
    await waitFor(() => expect(screen.getByTestId("welcome").textContent).toBe("Welcome, ada"));
    expect(screen.getByTestId("host-line").textContent).toBe("box • Debian 12");
    expect(bridge.requests.filter((r) => r.cmd === "get_system_info")).toEqual([
      { id: expect.any(Number), cmd: "get_system_info", args: {} },
    ]);
  });

  test("when the request fails the texts stay empty around the bullet", async () => {
    const bridge = useFake({ systemInfo: null });
    render(<DashboardView {...props()} />);
    await waitFor(() =>
      expect(bridge.requests.some((r) => r.cmd === "get_system_info")).toBe(true),
    );
    await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(screen.getByTestId("welcome").textContent).toBe("Welcome, ");
    expect(screen.getByTestId("host-line").textContent).toBe(" • ");
  });

  test("a field missing from the answer shows as empty text", async () => {
    useFake({ systemInfo: { username: "ada" } as never });
    render(<DashboardView {...props()} />);
    await waitFor(() => expect(screen.getByTestId("welcome").textContent).toBe("Welcome, ada"));
    expect(screen.getByTestId("host-line").textContent).toBe(" • ");
  });
});

describe("clock", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  });

  test("shows the en-US time and date and follows the machine's clock each second", () => {
    useFake({});
    vi.setSystemTime(new Date(2026, 0, 22, 9, 41, 59, 500));
    render(<DashboardView {...props()} />);
    expect(screen.getByTestId("clock-time").textContent).toBe("09:41 AM");
    expect(screen.getByTestId("clock-date").textContent).toBe("Thursday, January 22");
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(screen.getByTestId("clock-time").textContent).toBe("09:42 AM");
  });

  test("no clock runs while the page is hidden; shown again, it reads the present at once", () => {
    useFake({});
    vi.setSystemTime(new Date(2026, 0, 22, 9, 41, 10));
    render(<DashboardView {...props()} />);
    act(() => setDocumentHidden(true));
    expect(vi.getTimerCount()).toBe(0);
    vi.setSystemTime(new Date(2026, 0, 22, 10, 5, 0));
    expect(screen.getByTestId("clock-time").textContent).toBe("09:41 AM");
    act(() => setDocumentHidden(false));
    expect(screen.getByTestId("clock-time").textContent).toBe("10:05 AM");
    expect(vi.getTimerCount()).toBe(1);
  });

  test("leaving the view stops its timer", () => {
    useFake({});
    const view = render(<DashboardView {...props()} />);
    expect(vi.getTimerCount()).toBe(1);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("ring gauge", () => {
  test.each([
    [0, 1],
    [25, 0.75],
    [100, 0],
  ])("at %s percent the arc's offset leaves %s of the circle uncovered", (value, uncovered) => {
    const { container } = render(<RingGauge value={value} color="var(--primary)" />);
    const arc = container.querySelector('[data-role="arc"]') as SVGCircleElement;
    const c = 2 * Math.PI * 56;
    expect(arc.getAttribute("r")).toBe("56");
    expect(arc.getAttribute("stroke-dasharray")).toBe(`${c} ${c}`);
    expect(parseFloat(arc.style.strokeDashoffset)).toBeCloseTo(c * uncovered, 6);
  });
});

describe("ring gauge sweep", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "performance"] });
  });

  const c = 2 * Math.PI * 56;
  const offset = (container: Element) =>
    parseFloat(
      (container.querySelector('[data-role="arc"]') as SVGCircleElement).style.strokeDashoffset,
    );

  test("a new value sweeps from the old one along the standard curve and ends on it", () => {
    const view = render(<RingGauge value={0} color="var(--primary)" />);
    view.rerender(<RingGauge value={50} color="var(--primary)" />);
    expect(offset(view.container)).toBeCloseTo(c, 6); // not yet moved: the old value is drawn
    act(() => {
      vi.advanceTimersByTime(250);
    });
    // Half the time, most of the way: the curve starts fast and ends slowly.
    const halfway = (c - offset(view.container)) / (c / 2);
    expect(halfway).toBeCloseTo(standardEase(0.5), 6);
    expect(halfway).toBeGreaterThan(0.7);
    act(() => {
      vi.advanceTimersByTime(300);
    });
    expect(offset(view.container)).toBeCloseTo(c / 2, 6);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a value that arrives mid-sweep takes over from where the arc is", () => {
    const view = render(<RingGauge value={0} color="var(--primary)" />);
    view.rerender(<RingGauge value={100} color="var(--primary)" />);
    act(() => {
      vi.advanceTimersByTime(100);
    });
    const mid = offset(view.container);
    view.rerender(<RingGauge value={0} color="var(--primary)" />);
    expect(offset(view.container)).toBeCloseTo(mid, 6);
    act(() => {
      vi.advanceTimersByTime(600);
    });
    expect(offset(view.container)).toBeCloseTo(c, 6);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("gauges that change together step on one timer and end on the same step", () => {
    const both = (a: number, b: number) => (
      <>
        <RingGauge value={a} color="var(--primary)" />
        <RingGauge value={b} color="var(--secondary)" />
      </>
    );
    const view = render(both(0, 0));
    const offsets = () =>
      Array.from(view.container.querySelectorAll('[data-role="arc"]')).map((arc) =>
        parseFloat((arc as SVGCircleElement).style.strokeDashoffset),
      );
    view.rerender(both(50, 100));
    expect(vi.getTimerCount()).toBe(1);
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(offsets()[0]).toBeCloseTo(c / 2, 6);
    expect(offsets()[1]).toBeCloseTo(0, 6);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("hiding the page ends a sweep where it was going; a hidden page sweeps nothing", () => {
    const view = render(<RingGauge value={0} color="var(--primary)" />);
    view.rerender(<RingGauge value={50} color="var(--primary)" />);
    act(() => {
      vi.advanceTimersByTime(100);
    });
    act(() => setDocumentHidden(true));
    expect(offset(view.container)).toBeCloseTo(c / 2, 6);
    expect(vi.getTimerCount()).toBe(0);
    view.rerender(<RingGauge value={100} color="var(--primary)" />);
    expect(offset(view.container)).toBeCloseTo(0, 6);
    expect(vi.getTimerCount()).toBe(0);
  });

  test.each([
    [7, 3, 6],
    // Four points of the ring: the slow tail's small steps are left out.
    [14, 3, 4],
    [176, 10, 10],
  ])(
    "a sweep of %s px draws %s to %s steps, each one visible, and ends on its value",
    (distance, least, most) => {
      const drawn: number[] = [];
      sweep(0, distance, (value) => drawn.push(value));
      act(() => {
        vi.advanceTimersByTime(SWEEP_MS + STEP_MS);
      });
      expect(drawn.length).toBeGreaterThanOrEqual(least);
      expect(drawn.length).toBeLessThanOrEqual(most);
      expect(drawn[drawn.length - 1]).toBe(distance);
      const moves = drawn.slice(0, -1).map((value, i) => value - (i === 0 ? 0 : drawn[i - 1]));
      for (const move of moves) expect(move).toBeGreaterThanOrEqual(MIN_STEP_PX);
    },
  );

  // 1 point of the ring is 3.5 px of arc: below the stroke's 8 px a change is one frame.
  test.each([
    ["an invisible change", 40.1, false],
    ["an idle machine's tick of 2 points", 42, false],
    ["a fall of 2 points", 38, false],
    ["a change of 3 points", 43, true],
    ["a fall of 10 points", 30, true],
  ])("%s from 40 is drawn at once unless it moves the arc by the stroke", (_, value, swept) => {
    const view = render(<RingGauge value={40} color="var(--primary)" />);
    view.rerender(<RingGauge value={value} color="var(--primary)" />);
    expect(vi.getTimerCount()).toBe(swept ? 1 : 0);
    act(() => {
      vi.advanceTimersByTime(SWEEP_MS);
    });
    expect(offset(view.container)).toBeCloseTo(c - (value / 100) * c, 6);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("the curve is cubic-bezier(0.4, 0, 0.2, 1)", () => {
    expect([0, 1].map(standardEase)).toEqual([0, 1]);
    // A point of that curve: at s = 0.5, x(s) = 0.35 and y(s) = 0.5.
    expect(standardEase(0.35)).toBeCloseTo(0.5, 6);
  });
});
