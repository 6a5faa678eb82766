import { describe, expect, test } from "vitest";
import { sampleLeaders } from "../../src/leaders";
import {
  initialMetricsState,
  intakeHistory,
  intakeSample,
  type ProcessInfo,
} from "../../src/metrics";
import { GB, makeSample, proc } from "../support/samples";

const withDisk = (p: ProcessInfo, disk_speed: number | null): ProcessInfo => ({ ...p, disk_speed });
const pids = (list: { pid: number }[] | undefined) => list?.map((l) => l.pid);

describe("the three processes that used most of a sample", () => {
  test.each([
    {
      name: "the three largest, largest first, from an unordered list",
      list: [proc(5, "a", 1), proc(6, "b", 40), proc(7, "c", 3), proc(8, "d", 90), proc(9, "e", 2)],
      cpu: [8, 6, 7],
    },
    {
      name: "a tie goes to the lower pid, whatever the list's order",
      list: [proc(30, "a", 5), proc(10, "b", 5), proc(20, "c", 5), proc(40, "d", 5)],
      cpu: [10, 20, 30],
    },
    {
      name: "a tie at the third place, the larger pid first in the list",
      list: [proc(9, "x", 50), proc(8, "y", 7), proc(3, "z", 7), proc(2, "w", 60)],
      cpu: [2, 9, 3],
    },
    {
      name: "fewer than three processes: only they",
      list: [proc(4, "a", 2), proc(3, "b", 1)],
      cpu: [4, 3],
    },
    {
      name: "a process that used none is not named",
      list: [proc(1, "a", 0), proc(2, "b", 0.5), proc(3, "c", 0)],
      cpu: [2],
    },
    { name: "an empty list names nobody", list: [], cpu: [] },
    {
      name: "a figure that is not a finite number is not named",
      list: [
        proc(1, "a", NaN),
        proc(2, "b", Infinity),
        { ...proc(3, "c"), cpu: "9" as never },
        proc(4, "d", 1),
      ],
      cpu: [4],
    },
  ])("$name", ({ list, cpu }) => {
    expect(pids(sampleLeaders(makeSample({ all_processes: list }))?.cpu.list)).toEqual(cpu);
  });

  test("each resource is ranked by its own figure, with its share of the whole", () => {
    const list = [
      withDisk(proc(1, "compiler", 300, 2 * GB), 0),
      withDisk(proc(2, "browser", 50, 4 * GB), 3e6),
      withDisk(proc(3, "indexer", 10, GB), 1e6),
      withDisk(proc(4, "unreadable", 5, GB), null),
    ];
    const leaders = sampleLeaders(
      makeSample({ all_processes: list, ram_total: 16 * GB, cpu_logical: 4 }),
    )!;
    expect(leaders.cpu.list.map((l) => [l.pid, l.value, l.share])).toEqual([
      [1, 300, 75], // three of four processors
      [2, 50, 12.5],
      [3, 10, 2.5],
    ]);
    expect(leaders.memory.list.map((l) => [l.pid, l.share])).toEqual([
      [2, 25],
      [1, 12.5],
      [3, 6.25], // pid 3 and 4 tie: the lower pid
    ]);
    // Of all processes' disk traffic: the sum of what the list tells, unreadable counters left out.
    expect(leaders.disk.list.map((l) => [l.pid, l.share])).toEqual([
      [2, 75],
      [3, 25],
    ]);
    expect(leaders.cpu.list[0]).toMatchObject({ name: "compiler", start_time: 1001 });
  });

  test("without the number of processors, the processor list's length stands in", () => {
    const sample = makeSample({ all_processes: [proc(1, "a", 100)], cpu_usages: [50, 50] });
    expect(sampleLeaders(sample)!.cpu.list[0].share).toBe(50);
  });
});

describe("leaders kept with the chart points", () => {
  test("a sample's processor, memory and disk points name their leaders; an interface's none", () => {
    const sample = makeSample({
      all_processes: [withDisk(proc(1, "a", 10, GB), 5), withDisk(proc(2, "b", 20, 2 * GB), 1)],
      disks: [{ name: "sda", read_speed: 1, write_speed: 2 }],
      interfaces: [{ name: "eth0", rx_speed: 1, tx_speed: 2 }],
    });
    const state = intakeSample(initialMetricsState, sample, "t");
    expect(pids(state.cpuHistory[0].leaders?.list)).toEqual([2, 1]);
    expect(pids(state.ramHistory[0].leaders?.list)).toEqual([2, 1]);
    const [disk, link] = state.devices;
    expect(pids(disk.incoming[0].leaders?.list)).toEqual([1, 2]);
    expect(disk.outgoing[0].leaders).toBe(disk.incoming[0].leaders);
    expect(link.incoming[0]).not.toHaveProperty("leaders");
  });

  test("the records of a hidden spell have no list: their points say so with null", () => {
    const records = [1, 2].map((i) =>
      makeSample({
        all_processes: null,
        sampled_at: 1e12 + i * 2000,
        disks: [{ name: "sda", read_speed: 1, write_speed: 1 }],
      }),
    );
    const state = intakeHistory(initialMetricsState, records, new Date());
    expect(state.cpuHistory.map((p) => p.leaders)).toEqual([null, null]);
    expect(state.ramHistory.map((p) => p.leaders)).toEqual([null, null]);
    expect(state.devices[0].incoming.map((p) => p.leaders)).toEqual([null, null]);
  });
});
