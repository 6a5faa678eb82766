import { describe, expect, test, vi } from "vitest";
import { DEFAULT_SORT, deriveRows, nextSort } from "../../src/views/processOrder";
import { cpuColorClass } from "../../src/views/processCells";
import { summarize } from "../../src/views/ProcessToolbar";
import { proc } from "../support/samples";

const list = [
  proc(10, "bash", 1, 300),
  proc(204, "Firefox", 30, 900),
  proc(31, "my app", 30, 100),
  proc(4102, "myapp", 0.5, 900),
  proc(55, "Émile", 30, 50),
];
const pids = (rows: { pid: number }[]) => rows.map((p) => p.pid);

describe("filter", () => {
  test.each([
    ["an empty query", "", [10, 204, 31, 4102, 55]],
    ["a query of spaces only", "   ", [10, 204, 31, 4102, 55]],
    ["a query with a trailing space", "my ", [31]],
    ["upper-case letters", "FIRE", [204]],
    ["non-ASCII letters", "émi", [55]],
    ["pid digits", "10", [10, 4102]],
    ["digits in a pid's middle", "0", [10, 204, 4102]],
    ["nothing that matches", "zzz", []],
    ["the owner's name", "ADA", [204, 55]],
    ["part of an owner's name", "roo", [31]],
  ])("%s", (_name, query, expected) => {
    const owned = list.map((p) =>
      p.pid === 204 || p.pid === 55
        ? { ...p, user: "ada" }
        : p.pid === 31
          ? { ...p, user: "root" }
          : p,
    );
    const rows = deriveRows(owned, query, { field: "memory", direction: "asc" });
    expect(pids(rows).sort((a, b) => a - b)).toEqual(expected.slice().sort((a, b) => a - b));
  });
});

describe("sort", () => {
  test("equal keys keep the sample's order in both directions", () => {
    expect(pids(deriveRows(list, "", { field: "cpu", direction: "desc" }))).toEqual([
      204, 31, 55, 10, 4102,
    ]);
    expect(pids(deriveRows(list, "", { field: "cpu", direction: "asc" }))).toEqual([
      4102, 10, 204, 31, 55,
    ]);
    expect(pids(deriveRows(list, "", { field: "memory", direction: "desc" }))).toEqual([
      204, 4102, 10, 31, 55,
    ]);
  });

  test("names compare by the locale's collation, digits as characters", () => {
    const names = [proc(1, "b10"), proc(2, "B2"), proc(3, "a"), proc(4, "b1")];
    expect(deriveRows(names, "", { field: "name", direction: "asc" }).map((p) => p.name)).toEqual([
      "a",
      "b1",
      "b10",
      "B2",
    ]);
    expect(deriveRows(names, "", { field: "name", direction: "desc" }).map((p) => p.name)).toEqual([
      "B2",
      "b10",
      "b1",
      "a",
    ]);
  });

  test("the collator is made on the first sort by name, and only once", async () => {
    const intl = Intl as { Collator: typeof Intl.Collator };
    const Real = intl.Collator;
    let made = 0;
    intl.Collator = class extends Real {
      constructor(...args: ConstructorParameters<typeof Intl.Collator>) {
        super(...args);
        made++;
      }
    } as typeof Intl.Collator;
    // A fresh copy of the module, so that no earlier test has made its collator yet.
    vi.resetModules();
    try {
      const fresh = await import("../../src/views/processOrder");
      fresh.deriveRows(list, "", { field: "cpu", direction: "desc" });
      fresh.deriveRows(list, "my", { field: "memory", direction: "asc" });
      expect(made).toBe(0);
      const names = (direction: "asc" | "desc") =>
        fresh.deriveRows(list, "", { field: "name", direction }).map((p) => p.pid);
      expect(names("asc")).toEqual([10, 55, 204, 31, 4102]);
      expect(names("desc")).toEqual([4102, 31, 204, 55, 10]);
      expect(made).toBe(1);
    } finally {
      intl.Collator = Real;
    }
  });

  test("the sample's list is never reordered", () => {
    const copy = list.slice();
    deriveRows(list, "", { field: "name", direction: "desc" });
    expect(list).toEqual(copy);
  });
});

test("sort clicks: a new field starts descending, Name included; the active one flips", () => {
  const clicks = ["cpu", "memory", "name", "name", "cpu"] as const;
  const seen = [];
  let order = DEFAULT_SORT;
  for (const field of clicks) {
    order = nextSort(order, field);
    seen.push(`${order.field} ${order.direction}`);
  }
  expect(seen).toEqual(["cpu asc", "memory desc", "name desc", "name asc", "cpu desc"]);
});

test.each([
  [10.3, "text-hv-warning"],
  [50.4, "text-hv-error"],
  [50, "text-hv-warning"],
  [10, "text-hv-text-secondary"],
  [0, "text-hv-text-secondary"],
  [200, "text-hv-error"],
])("a process at %s percent is drawn in %s", (cpu, cls) => {
  expect(cpuColorClass(cpu)).toBe(cls);
});

test("summary figures: the sample's own load (not the mean share), the summed memory and the count", () => {
  expect(summarize(46.4, list)).toEqual({ cpu: 46.4, memory: 2250, count: 5 });
  expect(summarize(0, [])).toEqual({ cpu: 0, memory: 0, count: 0 });
});
