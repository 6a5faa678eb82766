import { describe, expect, test } from "vitest";
import {
  initialMetricsState,
  intakeSample,
  numberField,
  processList,
  sampleDate,
  type SystemMetrics,
} from "../../src/metrics";
import { GB, makeSample, proc } from "../support/samples";

describe("sample intake", () => {
  test("the 61st sample drops the first from both histories, which stay aligned", () => {
    let state = initialMetricsState;
    for (let i = 1; i <= 61; i++) {
      state = intakeSample(state, makeSample({ cpu_usage: i, ram_used: i * GB }), `t${i}`);
    }
    expect(state.cpuHistory).toHaveLength(60);
    expect(state.ramHistory).toHaveLength(60);
    expect(state.cpuHistory[0]).toMatchObject({ time: "t2", value: 2 });
    expect(state.cpuHistory[59]).toMatchObject({ time: "t61", value: 61 });
    state.cpuHistory.forEach((point, i) => {
      expect(state.ramHistory[i].time).toBe(point.time);
      expect(state.ramHistory[i].value).toBe(point.value);
    });
    expect(state.metrics?.cpu_usage).toBe(61);
  });

  test("1073741824 bytes in use is exactly 1 GB in the memory history", () => {
    const state = intakeSample(initialMetricsState, makeSample({ ram_used: 1073741824 }), "t");
    expect(state.ramHistory[0].value).toBe(1);
  });

  test("each intake makes new lists and leaves the old ones as they were", () => {
    const first = intakeSample(initialMetricsState, makeSample({ cpu_usage: 1 }), "a");
    const second = intakeSample(first, makeSample({ cpu_usage: 2 }), "b");
    expect(first.cpuHistory).toMatchObject([{ time: "a", value: 1 }]);
    expect(second.cpuHistory).not.toBe(first.cpuHistory);
    expect(second.cpuHistory.map((p) => p.value)).toEqual([1, 2]);
  });

  test("a sample without a list keeps the last list there is; one with a list replaces it", () => {
    const list = [proc(1, "init"), proc(7, "editor")];
    const steps: [SystemMetrics["all_processes"] | undefined, unknown][] = [
      [null, null], // nothing to keep yet: the table is empty
      [list, list],
      [null, list],
      [undefined, list],
      [[], []], // an empty list is a list
      [null, []],
    ];
    let state = initialMetricsState;
    steps.forEach(([sent, kept], i) => {
      const sample = makeSample({ cpu_usage: i });
      if (sent === undefined) delete (sample as Partial<SystemMetrics>).all_processes;
      else sample.all_processes = sent;
      state = intakeSample(state, sample, `t${i}`);
      expect(state.metrics?.all_processes ?? null).toEqual(kept);
      expect(state.metrics?.cpu_usage).toBe(i);
    });
    expect(state.cpuHistory).toHaveLength(steps.length);
  });

  test("a null processor figure is recorded as 0 so that the histories keep step", () => {
    const state = intakeSample(initialMetricsState, makeSample({ cpu_usage: null }), "t");
    expect(state.cpuHistory).toMatchObject([{ time: "t", value: 0 }]);
    expect(state.ramHistory).toHaveLength(1);
  });
});

describe("per-processor histories", () => {
  const feed = (samples: Partial<SystemMetrics>[]) =>
    samples.reduce(
      (state, sample, i) => intakeSample(state, makeSample(sample), `t${i}`),
      initialMetricsState,
    ).processorHistories;

  test.each([
    [
      "one list per processor, oldest first",
      [{ cpu_usages: [1, 2] }, { cpu_usages: [3, 4] }],
      [
        [1, 3],
        [2, 4],
      ],
    ],
    ["null and non-numbers read 0", [{ cpu_usages: [null, 5] }], [[0], [5]]],
    ["a sample without the key has no processors", [{ cpu_usages: [1] }, {}], []],
    ["a changed count starts again", [{ cpu_usages: [1, 2] }, { cpu_usages: [7] }], [[7]]],
  ])("%s", (_, samples, expected) => {
    expect(feed(samples as Partial<SystemMetrics>[])).toEqual(expected);
  });

  test("each history keeps the last 60 usages", () => {
    const samples = Array.from({ length: 61 }, (_, i) => ({ cpu_usages: [i, 100 - i] }));
    const [first, second] = feed(samples);
    expect(first).toHaveLength(60);
    expect(first[0]).toBe(1);
    expect(first[59]).toBe(60);
    expect(second[59]).toBe(40);
  });
});

describe("reading a sample", () => {
  const partial = { cpu_usage: null, ram_total: 8 * GB } as unknown as SystemMetrics;

  test("absent and null numbers read 0; present ones read as sent", () => {
    expect(numberField(null, "cpu_usage")).toBe(0);
    expect(numberField(partial, "cpu_usage")).toBe(0);
    expect(numberField(partial, "ram_used")).toBe(0);
    expect(numberField(partial, "ram_total")).toBe(8 * GB);
  });

  test("a sample without a process list, or with null there, gives an empty list", () => {
    expect(processList(null)).toEqual([]);
    expect(processList(partial)).toEqual([]);
    expect(processList(makeSample({ all_processes: null }))).toEqual([]);
    const list = [proc(1, "init")];
    expect(processList(makeSample({ all_processes: list }))).toBe(list);
  });
});

describe("a sample's time", () => {
  const arrival = new Date(1797811209000);
  test.each([
    ["its own time", 1797811200123, 1797811200123],
    ["arrival for a sample that does not say", undefined, arrival.getTime()],
    ["arrival for null", null, arrival.getTime()],
    ["arrival for a clock at 1970", 0, arrival.getTime()],
    ["arrival for a time that is not a number", Number.NaN, arrival.getTime()],
  ])("%s", (_, sampledAt, expected) => {
    const sample = makeSample({});
    if (sampledAt !== undefined) sample.sampled_at = sampledAt;
    expect(sampleDate(sample, arrival).getTime()).toBe(expected);
  });
});
