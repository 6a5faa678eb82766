import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { ProcessesView } from "../../src/views/ProcessesView";
import { formatBytes } from "../../src/format";
import { CHAIN_SEPARATOR, treeIndent } from "../../src/views/processRow";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { proc } from "../support/samples";

afterEach(cleanup);

// init ─┬─ shell ─── editor
//       └─ daemon
const family = [
  proc(1, "init", 1, 1048576, 10, 0),
  proc(20, "shell", 2, 2 * 1048576, 20, 1),
  proc(30, "daemon", 50, 3 * 1048576, 15, 1),
  proc(21, "editor", 4, 4 * 1048576, 30, 20),
];
family[3].user = "ada";

const rows = () => Array.from(document.querySelectorAll("tbody tr.process-row"));
const nameOf = (r: Element) => r.querySelector(".process-name")!.textContent;
const rowOf = (name: string) => rows().find((r) => nameOf(r) === name)!;
/** Each row as its name indented by its depth (one space per level; none in the flat list). */
const outline = () =>
  rows().map((r) => " ".repeat(Number(r.getAttribute("aria-level") ?? 1) - 1) + nameOf(r));
const selected = () =>
  rows()
    .filter((r) => r.getAttribute("aria-selected") === "true")
    .map(nameOf);
const key = (k: string) => fireEvent.keyDown(screen.getByTestId("process-scroll"), { key: k });
const show = () => {
  render(<ProcessesView processes={family} formatBytes={formatBytes} />);
  fireEvent.click(screen.getByTestId("tree-toggle"));
};

describe("tree mode", () => {
  test("the toggle nests each process under its parent, children in the active sort", () => {
    render(<ProcessesView processes={family} formatBytes={formatBytes} />);
    expect(outline()).toEqual(["daemon", "editor", "shell", "init"]);
    fireEvent.click(screen.getByTestId("tree-toggle"));
    expect(outline()).toEqual(["init", " daemon", " shell", "  editor"]);
    fireEvent.click(screen.getByRole("button", { name: "Name" })); // names descending
    expect(outline()).toEqual(["init", " shell", "  editor", " daemon"]);
    fireEvent.click(screen.getByTestId("tree-toggle"));
    expect(outline()).toEqual(["shell", "init", "editor", "daemon"]);
  });

  test("the expander closes a parent, whose row then sums its subtree", () => {
    show();
    const init = rowOf("init");
    expect(init.getAttribute("aria-expanded")).toBe("true");
    expect(init.querySelectorAll("td")[2].textContent).toBe("1%");
    fireEvent.click(init.querySelector("[data-action=toggle]")!);
    expect(outline()).toEqual(["init"]);
    expect(init.getAttribute("aria-expanded")).toBe("false");
    const [cpu, memory] = [init.querySelectorAll("td")[2], init.querySelectorAll("td")[3]];
    expect([cpu.textContent, memory.textContent]).toEqual(["\u03a3 57%", "\u03a3 10 MB"]);
    expect(cpu.title).toBe("This process: 1%, 1 MB. With its descendants: 57%, 10 MB");
  });

  test("Left closes or goes to the parent; Right opens or goes to the first child", () => {
    show();
    const steps: [string, string[], string][] = [
      ["ArrowDown", ["init", " daemon", " shell", "  editor"], "init"],
      ["ArrowLeft", ["init"], "init"],
      ["ArrowLeft", ["init"], "init"],
      ["ArrowRight", ["init", " daemon", " shell", "  editor"], "init"],
      ["ArrowRight", ["init", " daemon", " shell", "  editor"], "daemon"],
      ["ArrowDown", ["init", " daemon", " shell", "  editor"], "shell"],
      ["ArrowLeft", ["init", " daemon", " shell"], "shell"],
      ["ArrowLeft", ["init", " daemon", " shell"], "init"],
    ];
    for (const [k, tree, at] of steps) {
      key(k);
      expect([outline(), selected()], `after ${k}`).toEqual([tree, [at]]);
    }
  });

  test("a search keeps the ancestors of a match, even those that were closed", () => {
    show();
    fireEvent.click(rowOf("init").querySelector("[data-action=toggle]")!);
    fireEvent.input(screen.getByPlaceholderText("Find a process..."), {
      target: { value: "edit" },
    });
    expect(outline()).toEqual(["init", " shell", "  editor"]);
  });

  test("the owner's column names the user", () => {
    show();
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toContain("User");
    expect(rowOf("editor").querySelectorAll("td")[6].textContent).toBe("ada");
  });
});

// A chain of `depth + 1` processes, each started by the one before.
const chain = (depth: number) =>
  Array.from({ length: depth + 1 }, (_, i) => proc(100 + i, `level${i}`, 0, 1048576, 0, 99 + i));

// The style sheet as written: the test run leaves styles out of the modules.
const css = readFileSync(resolve(__dirname, "../../src/styles.css"), "utf8");

/** The tracks of the process rows' grid in a table `width` px wide, as the style sheet's rules give them. */
function columnsAt(width: number): string[] {
  let found = "";
  const limits: (number | null)[] = [];
  for (const match of css.matchAll(/([^{}]*)\{|(\})/g)) {
    const [, prelude, close] = match;
    if (close) {
      limits.pop();
      continue;
    }
    const limit = /@container \(min-width: (\d+)px\)/.exec(prelude);
    limits.push(limit ? Number(limit[1]) : null);
    const applies = limits.every((m) => m === null || width >= m);
    const selectors = prelude.split(",").map((s) => s.trim());
    if (!applies || !selectors.includes(".process-row")) continue;
    // The declarations of this rule: up to its closing brace.
    const rest = css.slice(match.index! + prelude.length);
    const columns = /^\{[^}]*grid-template-columns:\s*([^;]+);/.exec(rest);
    if (columns) found = columns[1];
  }
  return found.split(/\s+(?![^(]*\))/);
}

describe("deep rows", () => {
  // A view tall enough for every row of the chain to be drawn.
  const tall = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight")!;
  beforeEach(() =>
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get: () => 1000,
    }),
  );
  afterEach(() => Object.defineProperty(HTMLElement.prototype, "clientHeight", tall));

  test("the indent stops growing a few levels down, and deeper rows show their level", () => {
    render(<ProcessesView processes={chain(12)} formatBytes={formatBytes} />);
    fireEvent.click(screen.getByTestId("tree-toggle"));
    const indents = rows().map((r) =>
      parseFloat((r.querySelector("td > div") as HTMLElement).style.paddingLeft || "0"),
    );
    // Each level further right than its parent, or as far as the one before once it has stopped.
    for (let d = 1; d < indents.length; d++)
      expect(indents[d]).toBeGreaterThanOrEqual(indents[d - 1]);
    expect(indents[12]).toBeLessThanOrEqual(3.5);
    expect(indents[12]).toBe(treeIndent(40));
    const levels = rows().map((r) => {
      const mark = r.querySelector(".tree-level")!;
      return mark.classList.contains("hidden") ? "" : mark.textContent;
    });
    expect(levels.slice(0, 4)).toEqual(["", "", "", ""]);
    expect(levels[12]).toBe("13");
    expect(rows()[12].getAttribute("aria-level")).toBe("13");
    // The name's tooltip holds the whole chain down to it.
    const name = rows()[12].querySelector(".process-name") as HTMLElement;
    expect(name.title).toBe(
      chain(12)
        .map((p) => p.name)
        .join(CHAIN_SEPARATOR),
    );
    expect(rows()[0].querySelector<HTMLElement>(".process-name")!.title).toBe("level0");
  });

  test("the flat list keeps its names as tooltips and shows no levels", () => {
    render(<ProcessesView processes={chain(12)} formatBytes={formatBytes} />);
    for (const r of rows()) {
      expect(r.querySelector<HTMLElement>(".process-name")!.title).toBe(nameOf(r));
      expect(r.querySelector(".tree-level")!.classList.contains("hidden")).toBe(true);
      expect(r.hasAttribute("aria-level")).toBe(false);
    }
    expect(document.querySelector("table")!.classList.contains("tree-mode")).toBe(false);
    fireEvent.click(screen.getByTestId("tree-toggle"));
    expect(document.querySelector("table")!.classList.contains("tree-mode")).toBe(true);
  });

  // The table's width in a window: the view's padding, its borders and the scroll bar; beside the
  // details panel (from 1024 px on), less the panel and its gap.
  const tableWidth = (window: number, panel: boolean) =>
    window - 2 * 24 - 2 - (panel ? 384 + 16 : 0);
  const share = (width: number) => {
    const tracks = columnsAt(width);
    const fixed = tracks.slice(1).reduce((sum, t) => sum + parseFloat(t) * 16, 0);
    return (width - 6 - fixed) / (width - 6);
  };
  test.each([
    [800, false],
    [1024, false],
    [1024, true],
    [1280, true],
    [1600, false],
    [1600, true],
  ])(
    "in a window %i px wide (panel beside: %s) the name takes at least a third of the row",
    (w, panel) => {
      const width = tableWidth(w, panel);
      expect(share(width)).toBeGreaterThanOrEqual(1 / 3);
      // One track per cell of a row, the name's first.
      expect(columnsAt(width)[0]).toBe("minmax(0, 1fr)");
    },
  );
  test("every track list has the row's ten cells less the hidden ones", () => {
    expect(columnsAt(600)).toHaveLength(6);
    expect(columnsAt(750)).toHaveLength(7);
    expect(columnsAt(1200)).toHaveLength(10);
    expect(columnsAt(1552)).toHaveLength(10);
  });
});
