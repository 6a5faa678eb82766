import { afterEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { ProcessesView } from "../../src/views/ProcessesView";
import { formatBytes } from "../../src/format";
import { INDENT_REM } from "../../src/views/processRows";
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
const rowOf = (name: string) => rows().find((r) => r.querySelector(`[title="${name}"]`))!;
/** Each row as its name indented by its depth (one space per level). */
const outline = () =>
  rows().map((r) => {
    const box = r.querySelector("td > div") as HTMLElement;
    const depth = parseFloat(box.style.paddingLeft || "0") / INDENT_REM;
    return " ".repeat(depth) + r.querySelector("[title]")!.getAttribute("title");
  });
const selected = () =>
  rows()
    .filter((r) => r.getAttribute("aria-selected") === "true")
    .map((r) => r.querySelector("[title]")!.getAttribute("title"));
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
