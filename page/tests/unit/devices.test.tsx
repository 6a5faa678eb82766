import { afterEach, describe, expect, test } from "vitest";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { fireEvent, render, screen } from "@testing-library/preact";
import {
  HISTORY_LENGTH,
  initialMetricsState,
  intakeHistory,
  intakeSample,
  type DiskInfo,
  type GpuInfo,
  type InterfaceInfo,
  type MetricsState,
  type SystemMetrics,
} from "../../src/metrics";
import { ResourcesView } from "../../src/views/ResourcesView";
import { DeviceChart } from "../../src/views/DeviceChart";
import { CHART_PALETTES } from "../../src/views/chartPalette";
import { formatBytes } from "../../src/format";
import { makeSample } from "../support/samples";
import { sized } from "../support/sized";

afterEach(() => {
  document.documentElement.className = "";
});

const MB = 1048576;

function disk(name: string, read: number, write: number, extra: Partial<DiskInfo> = {}): DiskInfo {
  return {
    name,
    model: "",
    read_speed: read,
    write_speed: write,
    busy: 0,
    capacity: null,
    ...extra,
  };
}
function iface(name: string, rx: number, tx: number, extra: Partial<InterfaceInfo> = {}) {
  return { name, kind: "wired", rx_speed: rx, tx_speed: tx, ...extra } as InterfaceInfo;
}
const radeon: GpuInfo = {
  name: "Radeon RX 6800",
  load: 42,
  memory_used: 1 * 1024 * MB,
  memory_total: 16 * 1024 * MB,
};

function withDevices(disks: DiskInfo[], interfaces: InterfaceInfo[] = [], gpus: GpuInfo[] = []) {
  return makeSample({ disks, interfaces, gpus });
}

function take(state: MetricsState, samples: SystemMetrics[]): MetricsState {
  return samples.reduce((s, sample, i) => intakeSample(s, sample, `t${i}`), state);
}

describe("device histories", () => {
  test("each device keeps its two rates in bytes per second (or its load), capped like the processor's", () => {
    const samples = Array.from({ length: HISTORY_LENGTH + 5 }, (_, i) =>
      withDevices([disk("nvme0n1", i * MB, 2 * MB + 1)], [iface("eth0", 2048, 1024)], [radeon]),
    );
    const state = take(initialMetricsState, samples);
    expect(state.devices.map((d) => d.key)).toEqual([
      "disk:nvme0n1",
      "interface:eth0",
      "gpu:Radeon RX 6800",
    ]);
    const [nvme, eth0, gpu] = state.devices;
    expect(nvme.incoming).toHaveLength(HISTORY_LENGTH);
    expect(nvme.incoming.at(-1)!.value).toBe((HISTORY_LENGTH + 4) * MB);
    // Unrounded: the chart chooses its unit, the tooltip writes the figure as the card does.
    expect(nvme.outgoing.at(-1)!.value).toBe(2 * MB + 1);
    expect(eth0.incoming.at(-1)!.value).toBe(2048);
    expect(eth0.outgoing.at(-1)!.value).toBe(1024);
    expect(gpu.load.at(-1)!.value).toBe(42);
    expect([gpu.incoming, gpu.outgoing, nvme.load]).toEqual([[], [], []]);
  });

  test("a device that goes away stays, disconnected, until its history has scrolled out", () => {
    let state = take(initialMetricsState, [
      withDevices([disk("sda", 0, 0), disk("sdb", 0, 0)]),
      withDevices([disk("sda", 0, 0), disk("sdb", 0, 0)]),
      withDevices([disk("sda", 0, 0), disk("sdb", 0, 0)]),
    ]);
    const gone = withDevices([disk("sda", 0, 0)]);
    state = intakeSample(state, gone, "t3");
    const sdb = () => state.devices.find((d) => d.key === "disk:sdb");
    expect(sdb()).toMatchObject({ connected: false, missedSamples: 1 });
    expect(sdb()?.incoming).toHaveLength(2);
    state = intakeSample(state, gone, "t4");
    expect(sdb()?.incoming).toHaveLength(1);
    expect(sdb()?.missedSamples).toBe(2);
    // Back before it scrolled out: the same entry, listed again.
    state = intakeSample(state, withDevices([disk("sda", 0, 0), disk("sdb", MB, 0)]), "t5");
    expect(sdb()).toMatchObject({ connected: true, index: 1, missedSamples: 0 });
    expect(sdb()!.incoming.map((p) => p.value)).toEqual([0, MB]);
    state = take(state, [gone, gone, gone]);
    expect(sdb()).toBeUndefined();
    expect(state.devices.map((d) => d.key)).toEqual(["disk:sda"]);
  });

  test("the samples of a hidden spell add to the devices' histories too", () => {
    const hidden = [1, 2, 3].map((i) => ({
      ...withDevices([disk("sda", i * MB, 0)]),
      all_processes: null,
    }));
    const state = intakeHistory(initialMetricsState, hidden, new Date());
    expect(state.devices[0].incoming.map((p) => p.value)).toEqual([MB, 2 * MB, 3 * MB]);
  });

  test("older samples without device lists, and broken entries, add no device", () => {
    const broken = {
      ...makeSample(),
      disks: [null, { model: "x" }],
      interfaces: "eth0",
    } as unknown as SystemMetrics;
    expect(take(initialMetricsState, [makeSample(), broken]).devices).toEqual([]);
  });
});

function viewOf(state: MetricsState) {
  return (
    <ResourcesView
      metrics={state.metrics}
      cpuHistory={state.cpuHistory}
      ramHistory={state.ramHistory}
      devices={state.devices}
      formatBytes={formatBytes}
    />
  );
}
const view = (state: MetricsState) => render(viewOf(state));

const sidebarLabels = () =>
  Array.from(document.querySelectorAll("aside button")).map(
    (b) => b.querySelector(".text-sm")!.textContent,
  );
const cardRows = () =>
  Object.fromEntries(
    Array.from(document.querySelectorAll('[data-testid="device-card"] > div')).map((row) => [
      row.firstElementChild!.textContent,
      row.lastElementChild!.textContent,
    ]),
  );

describe("the Resources view's devices", () => {
  const machine = withDevices(
    [
      disk("nvme0n1", 3 * MB, 512 * 1024, {
        model: "Samsung SSD 980",
        busy: 12.5,
        capacity: 1000204886016,
      }),
    ],
    [
      iface("wlan0", 2048, 1024, {
        kind: "wireless",
        ipv4: "192.168.1.20",
        ipv6: "fe80::1",
        link_speed: 866700000,
      }),
      iface("br0", 0, 0, { kind: "virtual" }),
    ],
    [radeon, { name: "i915", load: null, memory_used: null, memory_total: null }],
  );

  test("entries after CPU and Memory, each with its current figure", () => {
    view(take(initialMetricsState, [machine]));
    expect(sidebarLabels()).toEqual([
      "CPU",
      "Memory",
      "Disk 0 (nvme0n1)",
      "Wi-Fi (wlan0)",
      "Virtual (br0)",
      "GPU 0",
      "GPU 1",
    ]);
    const values = screen.getAllByTestId("sidebar-value").map((e) => e.textContent);
    expect(values.slice(2)).toEqual([
      "13%",
      "R: 2 KB/s S: 1 KB/s",
      "R: 0 B/s S: 0 B/s",
      "42%",
      "--",
    ]);
    expect(screen.getByTestId("sidebar-disk:nvme0n1").textContent).toContain("Samsung SSD 980");
    expect(screen.getByTestId("sidebar-interface:wlan0").textContent).toContain("192.168.1.20");
  });

  test("a disk's form: both directions in the chart's two colours with a legend, and its card", () => {
    view(take(initialMetricsState, [machine]));
    fireEvent.click(screen.getByTestId("sidebar-disk:nvme0n1"));
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Disk 0 (nvme0n1)");
    // The form scrolls from the keyboard: it is a named region that takes the focus.
    expect(screen.getByRole("region", { name: "Disk 0 (nvme0n1)" }).tabIndex).toBe(0);
    expect(screen.getByTestId("headline-figure").textContent).toBe("12.5%");
    expect(screen.getByTestId("chart-legend").textContent).toBe("ReadWrite");
    const swatches = Array.from(
      document.querySelectorAll('[data-role="legend-swatch"]'),
    ) as HTMLElement[];
    expect(swatches.map((s) => s.style.background)).toEqual([
      CHART_PALETTES.light.incoming,
      CHART_PALETTES.light.outgoing,
    ]);
    expect(cardRows()).toEqual({
      "Active time": "12.5%",
      "Read speed": "3 MB/s",
      "Write speed": "512 KB/s",
      Capacity: "931.5 GB",
      Model: "Samsung SSD 980",
    });
  });

  test("an interface's and a graphics processor's forms", () => {
    view(take(initialMetricsState, [machine]));
    fireEvent.click(screen.getByTestId("sidebar-interface:wlan0"));
    expect(screen.getByTestId("headline-figure").textContent).toBe("866.7 Mbps");
    expect(screen.getByTestId("chart-legend").textContent).toBe("ReceiveSend");
    expect(cardRows()).toMatchObject({
      Kind: "Wi-Fi",
      "IPv4 address": "192.168.1.20",
      "IPv6 address": "fe80::1",
    });
    fireEvent.click(screen.getByTestId("sidebar-gpu:i915"));
    // A driver that tells nothing: its name, and no figure.
    expect(screen.getByTestId("headline-figure").textContent).toBe("--");
    expect(cardRows()).toEqual({ Utilization: "--", "Dedicated memory": "--", Name: "i915" });
    fireEvent.click(screen.getByTestId("sidebar-gpu:Radeon RX 6800"));
    expect(cardRows()["Dedicated memory"]).toBe("1 GB/16 GB");
    expect(screen.getByTestId("usage-percent").textContent).toBe("6%");
  });

  test("a disconnected device is greyed, and once scrolled out the view returns to the CPU", () => {
    let state = take(initialMetricsState, [machine, machine]);
    const { rerender } = view(state);
    fireEvent.click(screen.getByTestId("sidebar-disk:nvme0n1"));
    const unplugged = { ...machine, disks: [] };
    state = intakeSample(state, unplugged, "t2");
    const again = () => rerender(viewOf(state));
    again();
    const entry = screen.getByTestId("sidebar-disk:nvme0n1");
    expect(entry.hasAttribute("data-disconnected")).toBe(true);
    expect(entry.className).toContain("opacity-50");
    expect(entry.textContent).toContain("disconnected");
    expect(screen.getByTestId("headline-figure").textContent).toBe("disconnected");
    state = take(state, [unplugged, unplugged]);
    again();
    expect(screen.queryByTestId("sidebar-disk:nvme0n1")).toBeNull();
    expect(screen.getByTestId("detail-cpu")).toBeTruthy();
  });

  test("with no device at all, CPU and Memory alone", () => {
    view(take(initialMetricsState, [withDevices([], [], [])]));
    expect(sidebarLabels()).toEqual(["CPU", "Memory"]);
  });
});

const points = (values: number[]) => values.map((value, i) => ({ time: `t${i}`, value }));
const throughput = (read: number[], write: number[], missedSamples = 0) => (
  <DeviceChart
    title="Throughput"
    kind="rate"
    missedSamples={missedSamples}
    series={[
      { points: points(read), label: "Read", tone: "incoming" },
      { points: points(write), label: "Write", tone: "outgoing" },
    ]}
  />
);
const texts = (selector: string) =>
  Array.from(document.querySelectorAll(selector)).map((t) => t.textContent);
// In the sized box of 400 by 220: the plot runs from 45 (10px margin, 35px axis) to 390.
const slotX = (slot: number) => 45 + (slot * 345) / 59;
/** The x of a path's first and last points. */
function pathEnds(d: string): [number, number] {
  const numbers = Array.from(d.matchAll(/-?[\d.]+/g), (m) => Number(m[0]));
  return [numbers[0], numbers[numbers.length - 2]];
}
function hover(clientX: number) {
  const svg = document.querySelector("svg")!;
  svg.getBoundingClientRect = () => ({ left: 0, top: 0 }) as DOMRect;
  fireEvent.pointerMove(svg, { clientX, clientY: 100 });
}

describe("a device's chart", () => {
  test("both directions on one round scale in the unit of the larger, with its legend", async () => {
    await sized(() => {
      render(
        throughput(
          [1, 2, 3].map((v) => v * MB),
          [10, 20, 30].map((v) => v * MB),
        ),
      );
      const lines = Array.from(document.querySelectorAll('[data-role="line"]'));
      expect(lines.map((l) => l.getAttribute("stroke"))).toEqual([
        CHART_PALETTES.light.incoming,
        CHART_PALETTES.light.outgoing,
      ]);
      expect(texts('[data-role="y-ticks"] text')).toEqual([
        "0 MB/s",
        "10 MB/s",
        "20 MB/s",
        "30 MB/s",
      ]);
      expect(screen.getByTestId("chart-legend").textContent).toBe("ReadWrite");
      const fills = Array.from(document.querySelectorAll('[data-role="area"]'), (a) =>
        a.getAttribute("fill"),
      );
      expect(new Set(fills).size).toBe(2);
      expect(screen.getByRole("img").getAttribute("aria-label")).toBe(
        "Throughput, last 2 minutes: Read now 3 MB/s, Write now 30 MB/s",
      );
    });
  });

  test("a new device's few points sit at the right, under a two-minute axis", async () => {
    await sized(() => {
      const { rerender } = render(throughput([MB, 2 * MB, 3 * MB], [0, 0, 0]));
      const line = () => document.querySelector('[data-role="line"]')!.getAttribute("d")!;
      const [first, last] = pathEnds(line());
      expect(first).toBeCloseTo(slotX(57), 2); // paths carry 3 decimals
      expect(last).toBeCloseTo(390, 2);
      expect(texts('[data-role="x-ticks"] text')).toEqual(["2 min", "1 min", "now"]);
      const labelXs = Array.from(document.querySelectorAll('[data-role="x-ticks"] text'), (t) =>
        Number(t.getAttribute("x")),
      );
      expect(labelXs[0]).toBe(45);
      expect(labelXs[1]).toBeCloseTo(slotX(29), 6);
      expect(labelXs[2]).toBe(390);
      // Gone for two samples: what it drew moves two slots to the left of now.
      rerender(throughput([2 * MB, 3 * MB], [0, 0], 2));
      expect(pathEnds(line())[1]).toBeCloseTo(slotX(57), 2);
    });
  });

  test("the tooltip names the figures of the point under the pointer, never an old one", async () => {
    await sized(() => {
      const { rerender } = render(throughput([MB, 2 * MB, 3 * MB], [512, 1024, 2048]));
      hover(390);
      expect(screen.getByTestId("chart-tooltip").textContent).toBe("Read : 3 MB/sWrite : 2 KB/s");
      hover(slotX(58));
      expect(screen.getByTestId("chart-tooltip").textContent).toBe("Read : 2 MB/sWrite : 1 KB/s");
      // Left of its first point: the nearest, its oldest.
      hover(60);
      expect(screen.getByTestId("chart-tooltip").textContent).toBe("Read : 1 MB/sWrite : 512 B/s");
      // A new sample under a still pointer: the point now at that place.
      hover(390);
      rerender(throughput([MB, 2 * MB, 3 * MB, 7 * MB], [512, 1024, 2048, 0]));
      expect(screen.getByTestId("chart-tooltip").textContent).toBe("Read : 7 MB/sWrite : 0 B/s");
    });
  });

  test("a graphics processor's load on 0 to 100 %", async () => {
    await sized(() => {
      render(
        <DeviceChart
          title="% Utilization"
          kind="percent"
          missedSamples={0}
          series={[{ points: points([42.25]), label: "% Utilization", tone: "primary" }]}
        />,
      );
      expect(texts('[data-role="y-ticks"] text')).toEqual(["0%", "25%", "50%", "75%", "100%"]);
      expect(screen.queryByTestId("chart-legend")).toBeNull();
      hover(390);
      expect(screen.getByTestId("chart-tooltip").textContent).toBe("% Utilization : 42.3%");
    });
  });
});

// The style sheet as written: the test run leaves styles out of the modules.
const css = readFileSync(resolve(__dirname, "../../src/styles.css"), "utf8");
function themeValue(selector: string, variable: string): string {
  const block = css.slice(css.indexOf(`${selector} {`));
  return new RegExp(`${variable}: (#[0-9a-f]{6});`).exec(block.slice(0, block.indexOf("}")))![1];
}
function hue(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  if (d === 0) return NaN;
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return (h * 60 + 360) % 360;
}

describe("a device chart's two colours", () => {
  test.each([
    ["light", ":root"],
    ["dark", ":root.dark"],
  ] as const)(
    "in the %s theme: the palette's --success and --accent, hues apart",
    (theme, root) => {
      const palette = CHART_PALETTES[theme];
      expect(palette.incoming).toBe(themeValue(root, "--success"));
      expect(palette.outgoing).toBe(themeValue(root, "--accent"));
      const apart = Math.abs(hue(palette.incoming) - hue(palette.outgoing));
      // Both chromatic, and at least 60 degrees apart around the wheel.
      expect(Math.min(apart, 360 - apart)).toBeGreaterThanOrEqual(60);
    },
  );
});
