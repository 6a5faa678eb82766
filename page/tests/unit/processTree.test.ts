import { describe, expect, test } from "vitest";
import { buildTree } from "../../src/views/processTree";
import { DEFAULT_SORT } from "../../src/views/processOrder";
import { processKey } from "../../src/views/processKey";
import { manyProcesses, proc } from "../support/samples";

const none = new Set<string>();
/** Each line as "  name" indented by its depth, for comparing whole trees at a glance. */
const outline = (lines: ReturnType<typeof buildTree>) =>
  lines.map((l) => `${"  ".repeat(l.depth)}${l.process.name}`);

// init ─┬─ shell ─── editor
//       └─ daemon
// orphan (its parent 77 is gone)
const family = [
  proc(1, "init", 1, 100, 10, 0),
  proc(20, "shell", 2, 200, 20, 1),
  proc(30, "daemon", 50, 300, 15, 1),
  proc(21, "editor", 4, 400, 30, 20),
  proc(40, "orphan", 8, 500, 40, 77),
];

describe("tree building", () => {
  test("children sit under their parent, in the active sort's order; orphans at the top", () => {
    expect(outline(buildTree(family, "", DEFAULT_SORT, none))).toEqual([
      "orphan",
      "init",
      "  daemon",
      "  shell",
      "    editor",
    ]);
    expect(outline(buildTree(family, "", { field: "name", direction: "asc" }, none))).toEqual([
      "init",
      "  daemon",
      "  shell",
      "    editor",
      "orphan",
    ]);
  });

  test("a parent's line sums its subtree's share and memory", () => {
    const lines = buildTree(family, "", DEFAULT_SORT, none);
    const init = lines.find((l) => l.process.name === "init")!;
    expect([init.subtreeCpu, init.subtreeMemory, init.children]).toEqual([57, 1000, 2]);
    const editor = lines.find((l) => l.process.name === "editor")!;
    expect([editor.subtreeCpu, editor.children, editor.expanded]).toEqual([4, 0, false]);
    expect(lines[editor.parent].process.name).toBe("shell");
  });

  test("a collapsed process hides its descendants, and only those", () => {
    const shell = processKey(family[1]);
    expect(outline(buildTree(family, "", DEFAULT_SORT, new Set([shell])))).toEqual([
      "orphan",
      "init",
      "  daemon",
      "  shell",
    ]);
  });

  test.each([
    ["two processes that name each other", [proc(5, "a", 0, 0, 1, 6), proc(6, "b", 0, 0, 2, 5)]],
    ["a process that names itself", [proc(5, "a", 0, 0, 1, 5), proc(6, "b", 0, 0, 2, 5)]],
    [
      "a loop of three under which a tree hangs",
      [
        proc(5, "a", 0, 0, 1, 7),
        proc(6, "b", 0, 0, 2, 5),
        proc(7, "c", 0, 0, 3, 6),
        proc(8, "d", 0, 0, 4, 6),
      ],
    ],
  ])("%s: every process shown once", (_what, list) => {
    const lines = buildTree(list, "", DEFAULT_SORT, none);
    expect(lines.map((l) => l.process.pid).sort()).toEqual(list.map((p) => p.pid).sort());
    expect(lines.filter((l) => l.depth === 0).length).toBeGreaterThan(0);
  });

  test("1,000 processes: each once, each under its parent", () => {
    const list = manyProcesses(1000, 3);
    const lines = buildTree(list, "", DEFAULT_SORT, none);
    expect(lines).toHaveLength(1000);
    const pids = new Set(list.map((p) => p.pid));
    for (const line of lines) {
      const ppid = line.process.ppid!;
      if (line.parent < 0) expect(ppid === 0 || !pids.has(ppid)).toBe(true);
      else expect(lines[line.parent].process.pid).toBe(ppid);
    }
    const top = lines.filter((l) => l.depth === 0);
    expect(top.reduce((sum, l) => sum + l.subtreeMemory, 0)).toBe(
      list.reduce((sum, p) => sum + p.memory, 0),
    );
  });
});

describe("search in the tree", () => {
  test("a match keeps its ancestors, expanded even when collapsed, and nothing else", () => {
    const collapsed = new Set([processKey(family[0]), processKey(family[1])]);
    expect(outline(buildTree(family, "edit", DEFAULT_SORT, collapsed))).toEqual([
      "init",
      "  shell",
      "    editor",
    ]);
  });

  test.each([
    ["a top-level match alone", "orphan", ["orphan"]],
    ["matches under two branches", "e", ["init", "  daemon", "  shell", "    editor"]],
    ["a pid's digits", "21", ["init", "  shell", "    editor"]],
    [
      "a blank query shows everything",
      "  ",
      ["orphan", "init", "  daemon", "  shell", "    editor"],
    ],
    ["no match", "zzz", []],
  ])("%s", (_what, query, expected) => {
    expect(outline(buildTree(family, query, DEFAULT_SORT, none))).toEqual(expected);
  });
});
