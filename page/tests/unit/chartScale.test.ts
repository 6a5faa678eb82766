import { describe, expect, test } from "vitest";
import {
  measureScale,
  rateScale,
  roundStep,
  safeId,
  scaleTop,
  tickLabel,
  tickValues,
  visibleTicks,
} from "../../src/views/chartScale";
import {
  evenPlacement,
  indexAt,
  nearestSlot,
  twoMinutePlacement,
} from "../../src/views/chartPlacement";
import { axisWidth } from "../../src/views/chartGeometry";

describe("tick values", () => {
  test.each([
    ["all zero", [0, 0, 0], [0, 2, 4, 5]],
    ["a largest value of 100", [12, 100, 40], [0, 35, 70, 105]],
    ["a largest value of 36.87391", [36.87391, 3], [0, 15, 30, 41.87391]],
    ["a largest value of 5", [5], [0, 4, 8, 10]],
    ["a largest value of 995", [995], [0, 350, 700, 1000]],
    ["a largest value of 25", [25], [0, 10, 20, 30]],
  ])("%s", (_name, values, ticks) => {
    const result = tickValues(scaleTop(values));
    expect(result).toHaveLength(ticks.length);
    result.forEach((t, i) => expect(t).toBeCloseTo(ticks[i], 9));
  });

  test("every step below the top is a whole number", () => {
    for (let max = 0; max < 3000; max += 7.3) {
      const ticks = tickValues(scaleTop([max]));
      expect(ticks.length).toBeGreaterThanOrEqual(2);
      for (const t of ticks.slice(0, -1)) expect(Number.isInteger(t)).toBe(true);
      expect(ticks[ticks.length - 1]).toBe(max + 5);
    }
  });

  test("an empty history has no ticks", () => {
    expect(tickValues(scaleTop([]))).toEqual([]);
  });
});

test("the top label keeps its decimals but not the noise of binary addition", () => {
  expect(tickLabel(36.87391 + 5)).toBe("41.87391");
  expect(tickLabel(0.1 + 0.2 + 5)).toBe("5.3");
  expect(tickLabel(35)).toBe("35");
});

test.each([
  // A scale 0..105 drawn 12px high puts the ticks 4px apart: 70 goes (4px below the top), 35 stays
  // (8px below it), 0 goes (4px below 35).
  [12, [35, 105]],
  // 15px high: exactly 5px apart is not closer than 5px, so every label stays.
  [15, [0, 35, 70, 105]],
])(
  "labels closer than 5px to the one kept above are dropped, the top one always stays (%dpx)",
  (height, kept) => {
    const y = (v: number) => height - (v / 105) * height;
    expect(visibleTicks([0, 35, 70, 105], y)).toEqual(kept);
  },
);

test("a title with spaces and % becomes an id that url(#...) can name", () => {
  const id = safeId("gradient-", "% Utilization");
  expect(id).toMatch(/^gradient-[A-Za-z0-9_-]+$/);
  expect(id).not.toBe(safeId("gradient-", "Memory usage"));
});

describe("a rate chart's scale", () => {
  const KB = 1024;
  const MB = 1024 * KB;
  const GB = 1024 * MB;
  // Its unit is the one the largest value reads in, as the figures beside the chart write it.
  test.each([
    ["no traffic", 0, ["0 B/s", "1 B/s", "2 B/s", "3 B/s"]],
    ["500 B/s", 500, ["0 B/s", "200 B/s", "400 B/s", "600 B/s"]],
    ["1023 B/s, just short of a kilobyte", 1023, ["0 B/s", "500 B/s", "1000 B/s", "1500 B/s"]],
    ["exactly 1 KB/s", KB, ["0 KB/s", "0.5 KB/s", "1 KB/s"]],
    ["16 KB/s", 16 * KB, ["0 KB/s", "10 KB/s", "20 KB/s"]],
    ["275.7 MB/s", 275.7 * MB, ["0 MB/s", "100 MB/s", "200 MB/s", "300 MB/s"]],
    ["998.6 MB/s", 998.6 * MB, ["0 MB/s", "500 MB/s", "1000 MB/s"]],
    ["1.5 GB/s", 1.5 * GB, ["0 GB/s", "0.5 GB/s", "1 GB/s", "1.5 GB/s"]],
    [
      "5 TB/s, beyond the largest unit",
      5120 * GB,
      ["0 GB/s", "2000 GB/s", "4000 GB/s", "6000 GB/s"],
    ],
    ["a broken value", NaN, ["0 B/s", "1 B/s", "2 B/s", "3 B/s"]],
  ])("%s", (_name, largest, labels) => {
    const scale = rateScale(largest);
    expect(scale.ticks.map(scale.label)).toEqual(labels);
    expect(scale.top).toBe(scale.ticks.at(-1));
    if (Number.isFinite(largest)) expect(scale.top).toBeGreaterThanOrEqual(largest);
  });

  test("the step is always 1, 2, 2.5 or 5 of its decade", () => {
    for (let raw = 0.013; raw < 1e6; raw *= 1.37) {
      const step = roundStep(raw);
      expect(step).toBeGreaterThanOrEqual(raw * (1 - 1e-12));
      const factor = step / Math.pow(10, Math.floor(Math.log10(step) + 1e-9));
      expect([1, 2, 2.5, 5].some((f) => Math.abs(f - factor) < 1e-9)).toBe(true);
    }
  });
});

describe("a reading's scale in its unit", () => {
  test.each([
    ["a warm processor", 68.25, "°C", ["0 °C", "25 °C", "50 °C", "75 °C"]],
    ["a fan", 3120, "RPM", ["0 RPM", "2000 RPM", "4000 RPM"]],
    ["a core voltage", 0.806, "V", ["0 V", "0.5 V", "1 V"]],
    ["a battery's draw", 9.8, "W", ["0 W", "5 W", "10 W"]],
    ["nothing drawn", 0, "W", ["0 W", "0.5 W", "1 W"]],
    ["a broken value", NaN, "°C", ["0 °C", "0.5 °C", "1 °C"]],
  ])("%s", (_name, largest, unit, labels) => {
    const scale = measureScale(largest, unit);
    expect(scale.ticks.map(scale.label)).toEqual(labels);
    expect(scale.top).toBe(scale.ticks.at(-1));
    if (Number.isFinite(largest)) expect(scale.top).toBeGreaterThanOrEqual(largest);
  });
});

describe("where a chart's points sit", () => {
  test("two minutes: a new device's points start at now and fill leftwards", () => {
    const p = twoMinutePlacement(0);
    expect(p.slots).toBe(60);
    expect([0, 1, 2].map((i) => p.slotOf(i, 3))).toEqual([57, 58, 59]);
    // A full history spans the whole width.
    expect([0, 59].map((i) => p.slotOf(i, 60))).toEqual([0, 59]);
    // Gone two samples ago: its newest point is two slots left of now.
    expect(twoMinutePlacement(2).slotOf(2, 3)).toBe(57);
  });

  test.each([
    ["at now", 1, 59, 2],
    ["left of a new device's first point: its oldest, the nearest", 0, 57, 0],
    ["one slot left of now", 58 / 59, 58, 1],
  ])("the hovered point %s", (_name, fraction, slot, index) => {
    const p = twoMinutePlacement(0);
    expect(nearestSlot(p, [3, 3], fraction)).toBe(slot);
    expect(indexAt(p, 3, slot)).toBe(index);
  });

  test("a series shorter than the other (scrolling out) has no point left of its first", () => {
    const p = evenPlacement(5);
    expect(nearestSlot(p, [5, 2], 0)).toBe(0);
    expect(indexAt(p, 2, 0)).toBeNull();
    expect(indexAt(p, 2, 4)).toBe(1);
    expect(nearestSlot(p, [0, 0], 0.5)).toBeNull();
  });
});

describe("the value axis's width", () => {
  // Six pixels a character stands in for a font here.
  const measure = (text: string) => text.length * 6;
  test.each([
    ["short labels keep 35px", ["0", "15", "30", "35"], 35],
    ["an unrounded top label takes what it needs", ["0", "15", "15.955094"], 61],
    ["a rate label with its unit", ["0 MB/s", "1000 MB/s"], 61],
  ])("%s", (_name, labels, width) => {
    expect(axisWidth(labels, measure)).toBe(width);
  });
});
