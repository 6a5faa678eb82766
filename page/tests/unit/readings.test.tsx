// Sensors, batteries and filesystems: how the record's lists are read, the rules the pages decide
// on, and the three Resources entries and the Dashboard's cards over desktop and laptop fixtures.
import { afterEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import {
  batteryList,
  filesystemList,
  HISTORY_LENGTH,
  initialMetricsState,
  intakeSample,
  mainsPower,
  sensorList,
  type MetricsState,
  type SensorInfo,
  type SystemMetrics,
} from "../../src/metrics";
import { formatBytes, formatDuration } from "../../src/format";
import { ResourcesView } from "../../src/views/ResourcesView";
import { DashboardView } from "../../src/views/DashboardView";
import { hottestProcessorReading, readingLevel } from "../../src/views/sensorReadings";
import { timeLeft } from "../../src/views/batteryFigures";
import {
  nextSort,
  sortFilesystems,
  usePercent,
  type FilesystemSort,
} from "../../src/views/filesystemTable";
import {
  DESKTOP,
  filesystem,
  GB,
  LAPTOP,
  LAPTOP_NO_RATE,
  makeSample,
  sensor,
} from "../support/samples";

afterEach(cleanup);

function take(samples: SystemMetrics[], state: MetricsState = initialMetricsState): MetricsState {
  return samples.reduce((s, sample, i) => intakeSample(s, sample, `t${i}`), state);
}

function view(state: MetricsState) {
  return render(
    <ResourcesView
      metrics={state.metrics}
      cpuHistory={state.cpuHistory}
      ramHistory={state.ramHistory}
      devices={state.devices}
      sensorHistories={state.sensorHistories}
      batteryHistories={state.batteryHistories}
      formatBytes={formatBytes}
    />,
  );
}

const sidebarTypes = () =>
  Array.from(document.querySelectorAll('[data-testid^="sidebar-"]'), (e) =>
    e.getAttribute("data-testid")!.slice("sidebar-".length),
  ).filter((t) => t !== "value");

describe("reading the record's new lists", () => {
  test("a record of an older native side, without the keys, reads as empty lists and null", () => {
    const old = makeSample();
    expect(sensorList(old)).toEqual([]);
    expect(batteryList(old)).toEqual([]);
    expect(filesystemList(old)).toEqual([]);
    expect(mainsPower(old)).toBeNull();
    expect(sensorList(null)).toEqual([]);
  });

  test("numbers that are not finite read as null; unknown kinds are left out, unknown states are unknown", () => {
    const raw = makeSample({
      sensors: [
        { chip: "k10temp", label: "Tctl", kind: "temperature", value: "hot", high: NaN } as never,
        { chip: "x", device: "", label: "p1", kind: "pressure", value: 1 } as never,
        null as never,
        sensor("nvme", "Composite", null, 80, 85),
      ],
      batteries: [{ name: "BAT1", charge: Infinity, state: "exploding", cycle_count: 3 } as never],
      mains_power: "yes" as never,
      filesystems: [{ mount_point: "/", size: 10, used: null, read_only: 1 } as never],
    });
    expect(sensorList(raw)).toEqual([
      sensor("k10temp", "Tctl", null),
      sensor("nvme", "Composite", null, 80, 85),
    ]);
    expect(batteryList(raw)).toEqual([
      {
        name: "BAT1",
        charge: null,
        state: "unknown",
        power: null,
        time_to_empty: null,
        time_to_full: null,
        health: null,
        cycle_count: 3,
      },
    ]);
    expect(mainsPower(raw)).toBeNull();
    expect(filesystemList(raw)[0]).toMatchObject({ size: 10, used: null, read_only: false });
  });
});

describe("reading and draw histories", () => {
  test("each reading keeps its values capped; a failed read adds no point; a reading gone loses its history", () => {
    const samples = Array.from({ length: HISTORY_LENGTH + 3 }, (_, i) =>
      makeSample({
        sensors: [sensor("k10temp", "Tctl", 40 + i), sensor("amdgpu", "junction", null)],
        batteries: [{ ...LAPTOP.batteries![0], power: 5 + i }],
      }),
    );
    const state = take(samples);
    const tctl = state.sensorHistories["k10temp//temperature/Tctl"];
    expect(tctl.points).toHaveLength(HISTORY_LENGTH);
    expect(tctl.points.at(-1)).toEqual({
      time: `t${HISTORY_LENGTH + 2}`,
      value: 40 + HISTORY_LENGTH + 2,
    });
    expect(state.sensorHistories["amdgpu//temperature/junction"]).toEqual({
      points: [],
      missedSamples: 0,
    });
    expect(state.batteryHistories.BAT0.points.at(-1)!.value).toBe(5 + HISTORY_LENGTH + 2);

    const after = take([makeSample({ ...LAPTOP_NO_RATE, sensors: [] })], state);
    expect(after.sensorHistories).toEqual({});
    // No rate: the draw adds no point, and its last one moves a sample away from now.
    expect(after.batteryHistories.BAT0).toEqual({
      points: state.batteryHistories.BAT0.points.slice(1),
      missedSamples: 1,
    });
    const again = take([makeSample(LAPTOP)], after);
    expect(again.batteryHistories.BAT0.missedSamples).toBe(0);
    expect(again.batteryHistories.BAT0.points.at(-1)!.value).toBe(9.8);
  });
});

describe("readings of the same names", () => {
  test("two readings of the same names keep their own histories and rows", () => {
    const zones = (a: number, b: number) =>
      makeSample({ sensors: [sensor("acpitz", "temp1", a), sensor("acpitz", "temp1", b)] });
    const state = take([zones(40, 60), zones(41, 61)]);
    expect(state.sensorHistories["acpitz//temperature/temp1"].points.map((p) => p.value)).toEqual([
      40, 41,
    ]);
    expect(state.sensorHistories["acpitz//temperature/temp1#2"].points.map((p) => p.value)).toEqual(
      [60, 61],
    );
    view(state);
    fireEvent.click(screen.getByTestId("sidebar-sensors"));
    const rows = screen.getAllByTestId("reading-row");
    expect(rows.map((r) => within(r).getByTestId("reading-value").textContent)).toEqual([
      "41.0 °C",
      "61.0 °C",
    ]);
    // The hotter of the two is charted first; the other one on a click.
    expect(screen.getByTestId("headline-figure").textContent).toBe("61.0 °C");
    fireEvent.click(within(rows[0]).getByRole("button"));
    expect(screen.getByTestId("headline-figure").textContent).toBe("41.0 °C");
    expect(within(rows[1]).getByRole("button").getAttribute("aria-pressed")).toBe("false");
  });
});

describe("a reading's level against its limits", () => {
  test.each([
    ["under high", 84, 85, 90, "normal"],
    ["at high", 85, 85, 90, "high"],
    ["between high and critical", 88, 85, 90, "high"],
    ["at critical", 90, 85, 90, "high"],
    ["over critical", 90.5, 85, 90, "critical"],
    ["over critical with no high", 91, null, 90, "critical"],
    ["at critical with no high", 90, null, 90, "normal"],
    ["no limits", 120, null, null, "normal"],
    ["failed read", null, 85, 90, "normal"],
  ] as const)("%s", (_, value, high, critical, level) => {
    expect(readingLevel({ value, high, critical })).toBe(level);
  });
});

describe("the processor's temperature", () => {
  const only = (...list: SensorInfo[]) => hottestProcessorReading(list)?.label ?? null;
  test.each([
    ["the desktop: k10temp's hottest, not the drive's", DESKTOP.sensors!, "Tctl"],
    ["the laptop: coretemp's hottest, not acpitz", LAPTOP.sensors!, "Core 1"],
    ["acpitz where no processor chip is listed", [sensor("acpitz", "temp1", 50)], "temp1"],
    [
      "a failed processor read leaves acpitz",
      [sensor("coretemp", "Core 0", null), sensor("acpitz", "temp1", 50)],
      "temp1",
    ],
    [
      "a fan of a processor chip is no temperature",
      [sensor("k10temp", "fan1", 900, null, null, "fan")],
      null,
    ],
    ["none at all", [sensor("nvme", "Composite", 40)], null],
  ])("%s", (_, list, label) => {
    expect(only(...list)).toBe(label);
  });
});

describe("batteries' and spans' words", () => {
  test.each([
    [null, "--"],
    [59, "1 min"],
    [45 * 60, "45 min"],
    [2 * 3600 + 5 * 60, "2 h 05 min"],
    [-1, "--"],
  ])("%s s reads %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  test("time left fits the state: to empty on battery, to full when charging, else none", () => {
    const bat = LAPTOP.batteries![0];
    expect(timeLeft(bat)).toBe("2 h 05 min");
    expect(timeLeft({ ...bat, state: "charging", time_to_empty: null, time_to_full: 2400 })).toBe(
      "40 min to full",
    );
    expect(timeLeft({ ...bat, state: "full" })).toBe("--");
    expect(timeLeft(LAPTOP_NO_RATE.batteries![0])).toBe("--");
  });
});

describe("the filesystems table's order", () => {
  const list = [
    filesystem("/home", 1000, 950, 10),
    filesystem("/", 500, 100, 375),
    filesystem("/srv", 2000, 100, 1900, { type: "btrfs" }),
    filesystem("/mnt/odd", 0, 0, 0, { size: null, used: null, available: null }),
  ];
  const order = (sort: FilesystemSort) => sortFilesystems(list, sort).map((f) => f.mount_point);
  test.each([
    ["mount_point", false, ["/", "/home", "/mnt/odd", "/srv"]],
    ["mount_point", true, ["/srv", "/mnt/odd", "/home", "/"]],
    ["size", true, ["/srv", "/home", "/", "/mnt/odd"]],
    ["size", false, ["/", "/home", "/srv", "/mnt/odd"]],
    ["available", true, ["/srv", "/", "/home", "/mnt/odd"]],
    ["use", true, ["/home", "/", "/srv", "/mnt/odd"]],
    ["type", false, ["/srv", "/", "/home", "/mnt/odd"]],
  ] as const)(
    "by %s, descending %s: unknown last, ties by mount point",
    (column, descending, want) => {
      expect(order({ column, descending })).toEqual(want);
    },
  );

  test("a column's head turns the order; a new column starts largest first, names from A", () => {
    const byName: FilesystemSort = { column: "mount_point", descending: false };
    expect(nextSort(byName, "mount_point")).toEqual({ column: "mount_point", descending: true });
    expect(nextSort(byName, "use")).toEqual({ column: "use", descending: true });
    expect(nextSort({ column: "use", descending: true }, "type")).toEqual({
      column: "type",
      descending: false,
    });
  });

  test("use is of what a user may fill: used over used and available", () => {
    expect(usePercent(filesystem("/", 100, 95, 0))).toBe(100);
    expect(usePercent(filesystem("/", 100, 45, 45))).toBe(50);
    expect(usePercent(filesystem("/", 0, 0, 0))).toBe(0);
    expect(usePercent(filesystem("/", 10, 1, 1, { available: null }))).toBeNull();
  });
});

describe("the Resources entries", () => {
  test.each([
    ["an older record", makeSample(), []],
    ["empty lists", makeSample({ sensors: [], batteries: [], filesystems: [] }), []],
    ["the desktop", makeSample(DESKTOP), ["sensors", "filesystems"]],
    ["the laptop", makeSample(LAPTOP), ["sensors", "battery", "filesystems"]],
  ])("%s: entries only for what the machine has, after the devices", (_, sample, want) => {
    view(take([{ ...sample, disks: [{ name: "sda", read_speed: 0, write_speed: 0 }] }]));
    expect(sidebarTypes()).toEqual(["cpu", "memory", "disk:sda", ...want]);
  });

  test("a chosen entry whose list empties leaves the processor shown", () => {
    const state = take([makeSample(LAPTOP)]);
    const { rerender } = view(state);
    fireEvent.click(screen.getByTestId("sidebar-battery"));
    expect(screen.getByTestId("detail-battery")).toBeTruthy();
    const emptied = take([makeSample({ ...LAPTOP, batteries: [] })], state);
    rerender(
      <ResourcesView
        metrics={emptied.metrics}
        cpuHistory={[]}
        ramHistory={[]}
        sensorHistories={emptied.sensorHistories}
        batteryHistories={emptied.batteryHistories}
        formatBytes={formatBytes}
      />,
    );
    expect(screen.getByTestId("detail-cpu")).toBeTruthy();
  });
});

const rowOf = (label: string) =>
  screen.getAllByTestId("reading-row").find((r) => within(r).queryByText(label))!;
const cells = (row: HTMLElement) =>
  Array.from(row.querySelectorAll("th, td"), (c) => c.textContent);

describe("the Sensors page", () => {
  test("the desktop: grouped by chip and device, each with its limits, levels in colour and words", () => {
    view(take([makeSample(DESKTOP), makeSample(DESKTOP)]));
    expect(screen.getByTestId("sidebar-sensors").textContent).toContain("CPU 68.3 °C");
    fireEvent.click(screen.getByTestId("sidebar-sensors"));
    const groups = screen.getAllByTestId("sensor-group");
    expect(groups.map((g) => g.closest("section")!.getAttribute("aria-label"))).toEqual([
      "k10temp (0000:00:18.3)",
      "nvme (nvme0)",
      "amdgpu (0000:03:00.0)",
    ]);
    expect(
      within(groups[0])
        .getAllByRole("columnheader")
        .map((h) => h.textContent),
    ).toEqual(["Reading", "Value", "High", "Critical"]);
    expect(cells(rowOf("Tctl"))).toEqual(["Tctl", "68.3 °C", "--", "--"]);
    expect(cells(rowOf("Composite"))).toEqual(["Composite", "84.8 °C high", "84.8 °C", "89.8 °C"]);
    expect(cells(rowOf("Sensor 1"))).toEqual([
      "Sensor 1",
      "90.8 °C critical",
      "84.8 °C",
      "89.8 °C",
    ]);
    expect(cells(rowOf("junction"))).toEqual(["junction", "--", "110.0 °C", "115.0 °C"]);
    expect(cells(rowOf("fan1"))).toEqual(["fan1", "1180 RPM", "3300 RPM", "--"]);
    expect(cells(rowOf("vddgfx"))).toEqual(["vddgfx", "0.81 V", "--", "--"]);
    const tag = (label: string) => within(rowOf(label)).queryByTestId("level-tag");
    expect(tag("Tctl")).toBeNull();
    expect(tag("Composite")!.className).toContain("bg-hv-warning");
    expect(tag("Sensor 1")!.className).toContain("bg-hv-error");
    const value = within(rowOf("Sensor 1")).getByTestId("reading-value");
    expect(value.className).toContain("text-hv-error");
  });

  test("charts the processor's reading first, then the one chosen, in its unit", () => {
    view(take([makeSample(LAPTOP), makeSample(LAPTOP)]));
    fireEvent.click(screen.getByTestId("sidebar-sensors"));
    const panel = screen.getByTestId("detail-sensors");
    expect(within(panel).getByTestId("headline-figure").textContent).toBe("73.0 °C");
    expect(panel.querySelector('[role="img"]')!.getAttribute("aria-label")).toBe(
      "Core 1 (coretemp), last 2 minutes: Core 1 now 73.0 °C",
    );
    fireEvent.click(within(rowOf("fan1")).getByRole("button"));
    expect(within(rowOf("fan1")).getByRole("button").getAttribute("aria-pressed")).toBe("true");
    expect(within(panel).getByTestId("headline-figure").textContent).toBe("3120 RPM");
    expect(panel.querySelector('[role="img"]')!.getAttribute("aria-label")).toBe(
      "fan1 (thinkpad), last 2 minutes: fan1 now 3120 RPM",
    );
  });
});

describe("the Battery page", () => {
  const rows = () =>
    Object.fromEntries(
      Array.from(
        screen.getByTestId("detail-battery").querySelectorAll(".justify-between.py-2"),
        (r) => [r.children[0].textContent, r.children[1].textContent],
      ),
    );

  test("the laptop on battery: charge, state, time left, draw with its chart, health, cycles", () => {
    view(take([makeSample(LAPTOP), makeSample(LAPTOP)]));
    expect(screen.getByTestId("sidebar-battery").textContent).toContain("64% Discharging");
    fireEvent.click(screen.getByTestId("sidebar-battery"));
    expect(screen.getByTestId("headline-figure").textContent).toBe("64%");
    expect(screen.getByTestId("usage-percent").textContent).toBe("64%");
    expect(rows()).toEqual({
      "Power source": "Battery",
      State: "Discharging",
      "Time left": "2 h 05 min",
      Draw: "9.8 W",
      Health: "87.6%",
      Cycles: "412",
    });
    expect(
      screen
        .getByTestId("detail-battery")
        .querySelector('[role="img"]')!
        .getAttribute("aria-label"),
    ).toBe("Draw, last 2 minutes: BAT0 now 9.8 W");
  });

  test("charging with no rate: the draw, time and cycles unknown, the chart empty", () => {
    view(take([makeSample(LAPTOP_NO_RATE)]));
    fireEvent.click(screen.getByTestId("sidebar-battery"));
    expect(rows()).toMatchObject({
      "Power source": "Mains",
      State: "Charging",
      "Time left": "--",
      Draw: "--",
      Cycles: "--",
    });
    expect(
      screen
        .getByTestId("detail-battery")
        .querySelector('[role="img"]')!
        .getAttribute("aria-label"),
    ).toBe("Draw, last 2 minutes: no samples yet");
  });
});

describe("the Filesystems page", () => {
  const mounts = () =>
    screen.getAllByTestId("filesystem-row").map((r) => r.querySelector("th span")!.textContent);

  test("a row per filesystem, the nearly full one in the warning colour, read-only marked, sortable", () => {
    view(take([makeSample(DESKTOP)]));
    fireEvent.click(screen.getByTestId("sidebar-filesystems"));
    expect(mounts()).toEqual(["/", "/boot/efi", "/home"]);
    const home = screen.getAllByTestId("filesystem-row")[2];
    expect(cells(home)).toEqual(["/home/dev/sda1", "xfs", "1.8 TB", "1.7 TB", "8 GB", "100%"]);
    expect(within(home).getByTestId("use-percent").className).toContain("font-bold");
    expect(within(home).getByTestId("use-fill").className).toContain("bg-hv-warning");
    const root = screen.getAllByTestId("filesystem-row")[0];
    expect(within(root).getByTestId("use-fill").className).not.toContain("bg-hv-warning");
    expect(within(root).getByTestId("use-percent").textContent).toBe("25%");
    expect(
      screen
        .getAllByTestId("read-only")
        .map((r) => r.closest("tr")!.querySelector("th span")!.textContent),
    ).toEqual(["/boot/efi"]);

    const head = (name: string) => screen.getByRole("button", { name });
    fireEvent.click(head("Use"));
    expect(mounts()).toEqual(["/home", "/", "/boot/efi"]);
    expect(head("Use").closest("th")!.getAttribute("aria-sort")).toBe("descending");
    fireEvent.click(head("Use"));
    expect(mounts()).toEqual(["/boot/efi", "/", "/home"]);
    expect(head("Use").closest("th")!.getAttribute("aria-sort")).toBe("ascending");
    expect(head("Mount point").closest("th")!.getAttribute("aria-sort")).toBeNull();
  });

  test("a filesystem at 90 % is not yet in the warning colour, one over it is", () => {
    view(
      take([
        makeSample({
          filesystems: [filesystem("/a", 100, 90, 10), filesystem("/b", 1000, 901, 99)],
        }),
      ]),
    );
    fireEvent.click(screen.getByTestId("sidebar-filesystems"));
    const warned = screen
      .getAllByTestId("filesystem-row")
      .map((r) => within(r).getByTestId("use-fill").className.includes("bg-hv-warning"));
    expect(warned).toEqual([false, true]);
  });
});

describe("the Dashboard's temperature and battery cards", () => {
  const dashboard = (sample: SystemMetrics) =>
    render(
      <DashboardView
        cpuUsage={0}
        ramUsed={0}
        ramTotal={16 * GB}
        netRx={0}
        netTx={0}
        formatBytes={formatBytes}
        isDark={false}
        sensors={sensorList(sample)}
        batteries={batteryList(sample)}
      />,
    );

  test("the laptop: the processor's hottest reading and the battery's charge, state and time left", () => {
    dashboard(makeSample(LAPTOP));
    const temp = screen.getByTestId("temperature-card");
    expect(within(temp).getByTestId("card-figure").textContent).toBe("73.0 °C");
    expect(temp.textContent).toContain("Core 1 (coretemp)");
    const battery = screen.getByTestId("battery-card");
    expect(within(battery).getByTestId("card-figure").textContent).toBe("64%");
    expect(battery.textContent).toContain("Discharging");
    expect(battery.textContent).toContain("2 h 05 min");
  });

  test.each([
    ["the desktop", DESKTOP, ["temperature-card"]],
    ["an older record", {}, []],
    ["a machine with a drive's sensor only", { sensors: [sensor("nvme", "Composite", 40)] }, []],
  ])("%s: only the cards the machine has", (_, overrides, want) => {
    dashboard(makeSample(overrides));
    const shown = ["temperature-card", "battery-card"].filter((id) => screen.queryByTestId(id));
    expect(shown).toEqual(want);
  });

  test("a processor over its critical limit reads in the error colour", () => {
    dashboard(makeSample({ sensors: [sensor("coretemp", "Package id 0", 106, 100, 105)] }));
    const value = within(screen.getByTestId("temperature-card")).getByTestId("reading-value");
    expect(value.getAttribute("data-level")).toBe("critical");
    expect(value.className).toContain("text-hv-error");
  });
});
