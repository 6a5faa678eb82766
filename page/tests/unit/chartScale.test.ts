import { describe, expect, test } from "vitest";
import { safeId, scaleTop, tickLabel, tickValues, visibleTicks } from "../../src/views/chartScale";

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
