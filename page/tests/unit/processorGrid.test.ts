import { describe, expect, test } from "vitest";
import { sparkArea, sparkLine } from "../../src/views/ProcessorGrid";

describe("the per-processor chart's outline", () => {
  test.each([
    ["no samples draw nothing", [], "", ""],
    ["one sample sits at the right edge", [25], "59,75", "59,100 59,75 59,100"],
    ["the newest is rightmost, older ones step left", [0, 50, 100], "57,100 58,50 59,0", null],
    ["values outside 0-100 are held at the edges", [-5, 150], "58,100 59,0", null],
    ["a value that is not a number reads 0", [Number.NaN], "59,100", null],
  ])("%s", (_, values, line, area) => {
    expect(sparkLine(values)).toBe(line);
    if (area !== null) expect(sparkArea(values)).toBe(area);
  });

  test("a full history spans the whole box, oldest at the left edge", () => {
    const values = Array.from({ length: 60 }, (_, i) => i);
    const points = sparkLine(values).split(" ");
    expect(points[0]).toBe("0,100");
    expect(points[59]).toBe("59,41");
    expect(sparkArea(values).startsWith("0,100 0,100")).toBe(true);
    expect(sparkArea(values).endsWith("59,41 59,100")).toBe(true);
  });
});
