import { describe, expect, test } from "vitest";
import {
  count,
  fixed,
  formatBytes,
  formatGhz,
  formatUptime,
  memoryPercent,
} from "../../src/format";

describe("formatBytes", () => {
  test.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1075, "1 KB"],
    [1280, "1.3 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024 KB"],
    [1048576, "1 MB"],
    [17179869184, "16 GB"],
    [10200547328, "9.5 GB"],
    [1024 ** 4 * 3.25, "3.3 TB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  test("a count of a thousand terabytes or more stays in TB instead of running out of units", () => {
    expect(formatBytes(1024 ** 5 * 2)).toBe("2048 TB");
  });

  test.each([-1, NaN, Infinity])(
    "%s, which no sample holds, reads 0 B and throws nothing",
    (bytes) => {
      expect(formatBytes(bytes)).toBe("0 B");
    },
  );
});

describe("fixed-decimal texts", () => {
  test.each([
    [2.5, 0, "3"],
    [0.5, 0, "1"],
    [1.25, 1, "1.3"],
    // 1.15 is stored just below the half, so it goes down: rounding is judged on the stored value.
    [1.15, 1, "1.1"],
    [99.5, 0, "100"],
    [80.4, 0, "80"],
    [0, 1, "0.0"],
    [-0.2, 0, "0"],
    [NaN, 1, "0.0"],
    [null as unknown as number, 0, "0"],
  ])("%s with %d decimals reads %s", (value, decimals, text) => {
    expect(fixed(value, decimals)).toBe(text);
  });
});

test("the memory share of an unknown total is 0, not a division by zero", () => {
  expect(memoryPercent(5, 0)).toBe(0);
  expect(memoryPercent(0, 0)).toBe(0);
  expect(memoryPercent(4, 16)).toBe(25);
});

describe("processor figures", () => {
  test.each([
    [2596120000, "2.60 GHz"],
    [2595000000, "2.60 GHz"],
    [800000000, "0.80 GHz"],
    [null, "-- GHz"],
    [0, "-- GHz"],
  ])("%s Hz reads %s", (hz, text) => {
    expect(formatGhz(hz)).toBe(text);
  });

  test.each([
    [0, "0:00:00:00"],
    [59.99, "0:00:00:59"],
    [86399, "0:23:59:59"],
    [86400, "1:00:00:00"],
    [400 * 86400 + 3661, "400:01:01:01"],
    [null, "--"],
  ])("an uptime of %s seconds reads %s", (seconds, text) => {
    expect(formatUptime(seconds)).toBe(text);
  });

  test("counts read as whole numbers, or -- when unknown", () => {
    expect([count(0), count(15), count(null)]).toEqual(["0", "15", "--"]);
  });
});
