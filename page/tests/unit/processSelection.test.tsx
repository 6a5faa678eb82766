import { afterEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { ProcessesView } from "../../src/views/ProcessesView";
import {
  NO_SELECTION,
  pickedRows,
  reachRow,
  selectAll,
  type Reach,
  type Selection,
} from "../../src/views/processSelection";
import { REFUSALS } from "../../src/views/endRequest";
import { formatBytes } from "../../src/format";
import { installFakeBridge, type FakeBridge } from "../support/fakeBridge";
import { proc } from "../support/samples";

const five = ["a", "b", "c", "d", "e"].map((name, i) => proc(i + 10, name));
const names = (s: Selection, rows = five) => pickedRows(s, rows).map((p) => p.name);

describe("the selection model", () => {
  // Each step: the row reached (by its place in `five`) and how; then the picked names.
  test.each<{ name: string; steps: [number, Reach][]; picked: string[]; cursor: string }>([
    {
      name: "a click picks its row alone",
      steps: [
        [1, {}],
        [3, {}],
      ],
      picked: ["d"],
      cursor: "d",
    },
    {
      name: "Ctrl adds rows and takes a picked one out again",
      steps: [
        [0, {}],
        [2, { ctrl: true }],
        [4, { ctrl: true }],
        [0, { ctrl: true }],
      ],
      picked: ["c", "e"],
      cursor: "a",
    },
    {
      name: "Shift picks the range from the anchor, either way",
      steps: [
        [3, {}],
        [1, { shift: true }],
      ],
      picked: ["b", "c", "d"],
      cursor: "b",
    },
    {
      name: "a second Shift range replaces the first, from the same anchor",
      steps: [
        [2, {}],
        [4, { shift: true }],
        [0, { shift: true }],
      ],
      picked: ["a", "b", "c"],
      cursor: "a",
    },
    {
      name: "Ctrl+Shift adds the range to what was picked",
      steps: [
        [0, {}],
        [3, { ctrl: true }],
        [4, { ctrl: true, shift: true }],
      ],
      picked: ["a", "d", "e"],
      cursor: "e",
    },
    {
      name: "Shift with nothing picked yet picks the row alone",
      steps: [[2, { shift: true }]],
      picked: ["c"],
      cursor: "c",
    },
  ])("$name", ({ steps, picked, cursor }) => {
    let s = NO_SELECTION;
    for (const [index, how] of steps) s = reachRow(s, five, index, how);
    expect(names(s)).toEqual(picked);
    expect(s.cursor).toBe(
      `${five.find((p) => p.name === cursor)!.pid}:${1000 + five.find((p) => p.name === cursor)!.pid}`,
    );
  });

  test("the picks are processes: a new order keeps them, a recycled pid is not one of them", () => {
    let s = reachRow(NO_SELECTION, five, 1);
    s = reachRow(s, five, 3, { shift: true });
    const resorted = [...five].reverse();
    expect(names(s, resorted)).toEqual(["d", "c", "b"]);
    const recycled = five.map((p) => (p.name === "c" ? { ...p, start_time: 1 } : p));
    expect(names(s, recycled)).toEqual(["b", "d"]);
    // A range after the re-sort runs in the order on screen.
    s = reachRow(reachRow(NO_SELECTION, resorted, 0), resorted, 1, { shift: true });
    expect(names(s, five)).toEqual(["d", "e"]);
  });

  test("Ctrl+A picks every listed row and keeps the cursor", () => {
    const s = selectAll(reachRow(NO_SELECTION, five, 2), five.slice(1));
    expect(names(s)).toEqual(["b", "c", "d", "e"]);
    expect(s.cursor).toBe("12:1012");
  });
});

let fake: FakeBridge | null = null;
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
});

// Sorted by processor share: editor, shell, daemon, init.
const list = [
  proc(30, "daemon", 3),
  proc(10, "editor", 40),
  proc(20, "shell", 5),
  proc(1, "init", 1),
];

function show(endProcess: (args: Record<string, unknown>) => string | null = () => null) {
  fake = installFakeBridge(window, { endProcess, systemInfo: null });
  return render(<ProcessesView processes={list} formatBytes={formatBytes} />);
}
const rows = () => Array.from(document.querySelectorAll("tbody tr.process-row"));
const rowOf = (name: string) => rows().find((r) => r.querySelector(`[title="${name}"]`))!;
const picked = () =>
  rows()
    .filter((r) => r.getAttribute("aria-selected") === "true")
    .map((r) => r.querySelector("[title]")!.getAttribute("title"));
const click = (name: string, init: MouseEventInit = {}) =>
  fireEvent.click(rowOf(name).querySelector("td")!, init);
const key = (k: string, init: KeyboardEventInit = {}) =>
  fireEvent.keyDown(screen.getByTestId("process-scroll"), { key: k, ...init });
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const texts = (testId: string) =>
  Array.from(screen.getByTestId(testId).querySelectorAll("li"), (li) => li.textContent);

describe("several rows in the table", () => {
  test("clicks and keys pick rows; the grid says it takes several", () => {
    show();
    expect(screen.getByTestId("process-scroll").getAttribute("aria-multiselectable")).toBe("true");
    click("editor");
    click("daemon", { shiftKey: true });
    expect(picked()).toEqual(["editor", "shell", "daemon"]);
    click("shell", { ctrlKey: true });
    expect(picked()).toEqual(["editor", "daemon"]);
    key("ArrowDown", { shiftKey: true }); // from the anchor, shell, down to daemon
    expect(picked()).toEqual(["shell", "daemon"]);
    key("ArrowDown");
    expect(picked()).toEqual(["init"]);
    key("a", { ctrlKey: true });
    expect(picked()).toEqual(["editor", "shell", "daemon", "init"]);
    key(" ", { ctrlKey: true }); // the cursor's row, init, taken out
    expect(picked()).toEqual(["editor", "shell", "daemon"]);
    key("Escape");
    expect(picked()).toEqual([]);
  });

  test("Delete on several asks once, listing them and the refusals apart; each is sent on its own", async () => {
    show((args) => (args.pid === 20 ? "the process is not yours" : null));
    click("editor");
    key("End", { shiftKey: true });
    key("Delete");
    expect(screen.getByRole("dialog").querySelector("h2")!.textContent).toBe("End 4 processes");
    expect(texts("end-list")).toEqual(["editor (pid 10)", "shell (pid 20)", "daemon (pid 30)"]);
    expect(texts("end-refused-list")).toEqual([`init (pid 1): ${REFUSALS.firstProcess}.`]);
    fireEvent.click(screen.getByRole("button", { name: "Force end" }));
    await settle();
    expect(fake!.requests.filter((r) => r.cmd === "end_process").map((r) => r.args)).toEqual([
      { pid: 10, start_time: 1010, force: true },
      { pid: 20, start_time: 1020, force: true },
      { pid: 30, start_time: 1030, force: true },
    ]);
    const lines = Array.from(screen.getAllByTestId("end-notice-line"), (l) => [
      l.dataset.state,
      l.textContent,
    ]);
    expect(lines).toEqual([
      ["asked", "Ending editor (pid 10) at once…"],
      ["refused", "shell (pid 20) was not ended: the process is not yours."],
      ["asked", "Ending daemon (pid 30) at once…"],
    ]);
    expect(screen.getByTestId("end-notice").getAttribute("role")).toBe("alert");
  });

  test("a refused row among several is listed apart; alone, it keeps the one-process dialog, disabled", () => {
    show();
    click("init");
    key("ArrowUp", { shiftKey: true });
    key("ArrowUp", { shiftKey: true });
    key("Delete");
    // The picks are shell, daemon and init: init is listed apart.
    expect(texts("end-list")).toEqual(["shell (pid 20)", "daemon (pid 30)"]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    click("init");
    click("init", { shiftKey: true });
    key("Delete");
    expect(screen.getByRole("dialog").querySelector("h2")!.textContent).toBe("End process");
    expect(screen.getByRole("button", { name: "End" }).hasAttribute("disabled")).toBe(true);
  });

  test("the menu of one of several picked rows acts on them all; of another row, on it alone", () => {
    show();
    click("editor");
    click("shell", { ctrlKey: true });
    fireEvent.contextMenu(rowOf("shell").querySelector("td")!);
    const item = () =>
      screen.getAllByRole("menuitem").find((m) => m.textContent!.startsWith("End"))!;
    expect(item().textContent).toBe("End 2 processes…");
    fireEvent.click(item());
    expect(texts("end-list")).toEqual(["editor (pid 10)", "shell (pid 20)"]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.contextMenu(rowOf("daemon").querySelector("td")!);
    expect(item().textContent).toBe("End process");
    expect(picked()).toEqual(["daemon"]);
  });
});

describe("a process shown at another view's asking", () => {
  test("is selected alone; a search that hides it is cleared first; a second ask shows it again", () => {
    fake = installFakeBridge(window, { systemInfo: null });
    const view = (show: { key: string; count: number } | null) => (
      <ProcessesView processes={list} formatBytes={formatBytes} show={show} />
    );
    const r = render(view(null));
    click("editor");
    click("daemon", { ctrlKey: true });
    const search = screen.getByPlaceholderText("Find a process...") as HTMLInputElement;
    fireEvent.input(search, { target: { value: "edit" } });
    r.rerender(view({ key: "20:1020", count: 1 }));
    expect(search.value).toBe("");
    expect(picked()).toEqual(["shell"]);
    click("init");
    r.rerender(view({ key: "20:1020", count: 1 })); // the same ask, already done
    expect(picked()).toEqual(["init"]);
    r.rerender(view({ key: "20:1020", count: 2 }));
    expect(picked()).toEqual(["shell"]);
    // One that has ended by now is not there to show: the selection stays.
    r.rerender(view({ key: "77:5000", count: 3 }));
    expect(picked()).toEqual(["shell"]);
  });
});
