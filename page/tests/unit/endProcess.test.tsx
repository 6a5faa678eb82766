import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { ProcessesView } from "../../src/views/ProcessesView";
import { movedIndex } from "../../src/views/processSelection";
import { endRefusal, REFUSALS, UNKNOWN_SELF } from "../../src/views/endRequest";
import { NOTICE_MS } from "../../src/views/EndProcessControls";
import { formatBytes } from "../../src/format";
import { installFakeBridge, type FakeBridge } from "../support/fakeBridge";
import { proc } from "../support/samples";

let fake: FakeBridge | null = null;
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
});

// Sorted by processor share, highest first: editor, shell, daemon.
const list = [proc(30, "daemon", 1), proc(10, "editor", 40), proc(20, "shell", 5)];

function show(processes = list, endProcess?: (args: Record<string, unknown>) => string | null) {
  fake = installFakeBridge(window, { endProcess: endProcess ?? (() => null) });
  // Linux's menu, with its signals.
  return render(<ProcessesView processes={processes} formatBytes={formatBytes} signals />);
}

const rows = () => Array.from(document.querySelectorAll("tbody tr.process-row"));
const rowOf = (name: string) => rows().find((r) => r.querySelector(`[title="${name}"]`))!;
const selectedNames = () =>
  rows()
    .filter((r) => r.getAttribute("aria-selected") === "true")
    .map((r) => r.querySelector("[title]")!.getAttribute("title"));
// The End process buttons in the rows (the selected row also has its Details button).
const rowButtons = () => Array.from(document.querySelectorAll("tbody button[data-action=end]"));
const table = () => screen.getByTestId("process-scroll");
const key = (k: string, init: KeyboardEventInit = {}) =>
  fireEvent.keyDown(table(), { key: k, ...init });
const dialog = () => screen.queryByRole("dialog");
const endRequests = () => fake!.requests.filter((r) => r.cmd === "end_process");
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("selection", () => {
  test("a click selects its row, which alone shows the End process button", () => {
    show();
    expect(selectedNames()).toEqual([]);
    expect(rowButtons()).toHaveLength(0);
    fireEvent.click(rowOf("shell").querySelector("td")!);
    expect(selectedNames()).toEqual(["shell"]);
    expect(rowButtons()).toHaveLength(1);
    expect(rowOf("shell").contains(rowButtons()[0])).toBe(true);
    expect(rowButtons()[0].textContent).toBe("End process");
    fireEvent.click(rowOf("daemon").querySelectorAll("td")[3]);
    expect(selectedNames()).toEqual(["daemon"]);
    expect(rowOf("daemon").contains(rowButtons()[0])).toBe(true);
    expect(rowButtons()).toHaveLength(1);
  });

  test("the row under the pointer offers the button too: two clicks end its process", async () => {
    show();
    fireEvent.click(rowOf("editor").querySelector("td")!);
    fireEvent.mouseOver(rowOf("daemon").querySelectorAll("td")[3]);
    expect(rowButtons()).toHaveLength(2);
    const onDaemon = rowOf("daemon").querySelector("button[data-action=end]")!;
    // Over the selected row, that row's own button is the only one.
    fireEvent.mouseOver(rowOf("editor").querySelector("td")!);
    expect(rowButtons()).toHaveLength(1);
    fireEvent.mouseOver(rowOf("daemon").querySelector("td")!);
    fireEvent.mouseLeave(document.querySelector("tbody")!);
    expect(rowButtons()).toHaveLength(1);

    fireEvent.mouseOver(rowOf("daemon").querySelector("td")!);
    expect(rowOf("daemon").querySelector("button[data-action=end]")).toBe(onDaemon);
    fireEvent.click(onDaemon);
    expect(selectedNames()).toEqual(["daemon"]);
    expect(rowButtons()).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "End" }));
    await settle();
    expect(endRequests().map((r) => r.args)).toEqual([{ pid: 30, start_time: 1030, force: false }]);
  });

  test("the selection follows its process when a sample re-sorts the rows, and not a recycled pid", () => {
    const view = show();
    fireEvent.click(rowOf("editor").querySelector("td")!);
    expect(rows()[0]).toBe(rowOf("editor"));
    // editor drops to the bottom: the row that showed it now shows shell, which is not selected.
    view.rerender(
      <ProcessesView
        processes={[proc(30, "daemon", 9), proc(10, "editor", 0), proc(20, "shell", 50)]}
        formatBytes={formatBytes}
      />,
    );
    expect(selectedNames()).toEqual(["editor"]);
    expect(rows().indexOf(rowOf("editor"))).toBe(2);
    // The same pid with another start time is another process: nothing is selected.
    view.rerender(
      <ProcessesView
        processes={[proc(30, "daemon", 9), proc(10, "editor", 0, 0, 99999), proc(20, "shell", 50)]}
        formatBytes={formatBytes}
      />,
    );
    expect(selectedNames()).toEqual([]);
    expect(rowButtons()).toHaveLength(0);
  });

  test("a sample that re-sorts the rows between press and release leaves the click on the process pressed", () => {
    const view = show();
    const firstRow = rows()[0];
    expect(firstRow).toBe(rowOf("editor"));
    fireEvent.mouseDown(firstRow.querySelector("td")!);
    // The same row element now shows daemon.
    view.rerender(
      <ProcessesView
        processes={[proc(30, "daemon", 90), proc(10, "editor", 0), proc(20, "shell", 5)]}
        formatBytes={formatBytes}
      />,
    );
    expect(rows()[0]).toBe(firstRow);
    expect(rowOf("daemon")).toBe(firstRow);
    fireEvent.click(firstRow.querySelector("td")!);
    expect(selectedNames()).toEqual(["editor"]);
    expect(dialog()).toBeNull();
  });

  test("arrow keys, Home and End move the selection in the table's order", () => {
    show();
    const steps: [string, string][] = [
      ["ArrowDown", "editor"],
      ["ArrowDown", "shell"],
      ["ArrowDown", "daemon"],
      ["ArrowDown", "daemon"],
      ["ArrowUp", "shell"],
      ["Home", "editor"],
      ["ArrowUp", "editor"],
      ["End", "daemon"],
    ];
    for (const [k, expected] of steps) {
      key(k);
      expect(selectedNames(), `after ${k}`).toEqual([expected]);
    }
    key("Escape");
    expect(selectedNames()).toEqual([]);
  });

  test("the moves by key, from no selection and at both edges", () => {
    const cases: [string, number, number, number, number | null][] = [
      // key, current, count, page, expected
      ["ArrowDown", -1, 5, 3, 0],
      ["ArrowUp", -1, 5, 3, 4],
      ["ArrowDown", 4, 5, 3, 4],
      ["ArrowUp", 0, 5, 3, 0],
      ["PageDown", 1, 5, 3, 4],
      ["PageDown", 3, 5, 3, 4],
      ["PageDown", -1, 5, 3, 3],
      ["PageUp", 4, 5, 3, 1],
      ["PageUp", 1, 5, 3, 0],
      ["Home", 3, 5, 3, 0],
      ["End", 0, 5, 3, 4],
      ["ArrowDown", -1, 0, 3, null],
      ["a", 2, 5, 3, null],
      ["Delete", 2, 5, 3, null],
    ];
    for (const [k, current, count, page, expected] of cases)
      expect(movedIndex(k, current, count, page), `${k} from ${current} of ${count}`).toBe(
        expected,
      );
  });
});

describe("ending a process", () => {
  test("Delete on the selected row asks first, naming the process and its pid; Escape sends nothing", async () => {
    show();
    key("Delete");
    expect(dialog()).toBeNull(); // nothing selected yet
    key("ArrowDown");
    key("Delete");
    expect(dialog()!.textContent).toContain("editor");
    expect(dialog()!.textContent).toContain("(pid 10)");
    // Cancel has the focus: Delete then Enter, pressed by mistake, ends nothing.
    expect(document.activeElement?.textContent).toBe("Cancel");
    fireEvent.keyDown(dialog()!, { key: "Escape" });
    expect(dialog()).toBeNull();
    await settle();
    expect(endRequests()).toEqual([]);
    expect(document.activeElement).toBe(table());
  });

  test("the row's button and the context menu lead to the same confirmation; End and Force end send pid and start time", async () => {
    show();
    fireEvent.click(rowOf("shell").querySelector("td")!);
    fireEvent.click(rowButtons()[0]);
    fireEvent.click(screen.getByRole("button", { name: "End" }));
    await settle();

    fireEvent.contextMenu(rowOf("daemon").querySelectorAll("td")[2], { clientX: 40, clientY: 60 });
    expect(selectedNames()).toEqual(["daemon"]);
    const item = screen.getByRole("menuitem", { name: "End process" });
    fireEvent.click(item);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Force end" }));
    await settle();

    expect(endRequests().map((r) => r.args)).toEqual([
      { pid: 20, start_time: 1020, force: false },
      { pid: 30, start_time: 1030, force: true },
    ]);
  });

  test("the menu key and Shift+F10 open the selected row's menu; Escape closes it back to the table", () => {
    show();
    key("ContextMenu");
    expect(screen.queryByRole("menu")).toBeNull(); // nothing selected yet
    key("ArrowDown");
    for (const press of [{ key: "ContextMenu" }, { key: "F10", shiftKey: true }]) {
      key(press.key, { shiftKey: press.shiftKey });
      // Details comes first and has the focus: the quick pick never ends anything.
      const items = screen.getAllByRole("menuitem").map((i) => i.textContent);
      expect(items).toEqual([
        "Details",
        "Stop process",
        "Continue process",
        "Send signal…",
        "Priority: Very low",
        "Priority: Low",
        "Priority: Normal",
        "End process",
      ]);
      expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Details" }));
      fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
      expect(screen.queryByRole("menu")).toBeNull();
      expect(document.activeElement).toBe(table());
    }
    key("ContextMenu");
    fireEvent.click(screen.getByRole("menuitem", { name: "End process" }));
    expect(dialog()!.textContent).toContain("editor");
  });

  test("the confirmation ends the process it named, whatever a new sample does to the rows", async () => {
    const view = show();
    fireEvent.click(rowOf("editor").querySelector("td")!);
    key("Delete");
    view.rerender(
      <ProcessesView
        processes={[proc(30, "daemon", 90), proc(20, "shell", 50), proc(10, "editor", 0)]}
        formatBytes={formatBytes}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "End" }));
    await settle();
    expect(endRequests().map((r) => r.args)).toEqual([{ pid: 10, start_time: 1010, force: false }]);
  });

  test("the result shows: asked, then ended when the next sample lacks it, or still running", async () => {
    const view = show();
    const notice = () => screen.getByTestId("end-notice");
    fireEvent.click(rowOf("editor").querySelector("td")!);
    key("Delete");
    fireEvent.click(screen.getByRole("button", { name: "End" }));
    await waitFor(() => expect(notice().dataset.state).toBe("asked"));
    expect(notice().textContent).toContain("Asked editor (pid 10) to end");

    const stillThere = [proc(30, "daemon", 1), proc(10, "editor", 40), proc(20, "shell", 5)];
    view.rerender(<ProcessesView processes={stillThere} formatBytes={formatBytes} />);
    expect(notice().dataset.state).toBe("running");
    expect(notice().textContent).toContain("editor (pid 10) is still running");
    expect(notice().textContent).toContain("Force end stops it at once");

    // A newer process under the same pid is not the one that was asked.
    const recycled = [proc(30, "daemon", 1), proc(10, "editor", 40, 0, 5), proc(20, "shell", 5)];
    view.rerender(<ProcessesView processes={recycled} formatBytes={formatBytes} />);
    expect(notice().dataset.state).toBe("ended");
    expect(notice().textContent).toBe("editor (pid 10) has ended.");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByTestId("end-notice")).toBeNull();
  });

  test("a refusal shows the native side's reason", async () => {
    show(list, () => "the process belongs to another user; halvix ends only your own processes");
    fireEvent.click(rowOf("daemon").querySelector("td")!);
    key("Delete");
    fireEvent.click(screen.getByRole("button", { name: "Force end" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(
      "daemon (pid 30) was not ended: the process belongs to another user; halvix ends only your own processes.",
    );
  });
});

describe("refused up front", () => {
  const self = { pid: 4000, username: "ada", signals: [] };
  // halvix (4000) runs its web view (4001), which runs a helper (4002); a program this user
  // started elsewhere (50) may be ended.
  const machine = [
    { ...proc(1, "systemd"), user: "root" },
    { ...proc(4000, "halvix", 0, 0, 1, 1), user: "ada" },
    { ...proc(4001, "WebKitWebProcess", 0, 0, 2, 4000), user: "ada" },
    { ...proc(4002, "bwrap", 0, 0, 3, 4001), user: "ada" },
    { ...proc(50, "editor", 0, 0, 4, 1), user: "ada" },
    { ...proc(60, "cron", 0, 0, 5, 1), user: "root" },
    { ...proc(70, "defunct", 0, 0, 6, 50), user: "ada", state: "zombie" },
    { ...proc(80, "looped", 0, 0, 7, 81), user: "ada" },
    { ...proc(81, "looped", 0, 0, 8, 80), user: "ada" },
    { ...proc(90, "no owner told", 0, 0, 9, 1), user: "" },
  ];
  test.each([
    [1, REFUSALS.firstProcess],
    [4000, REFUSALS.itself],
    [4001, REFUSALS.webView],
    [4002, REFUSALS.webView],
    [60, REFUSALS.otherUser],
    [70, REFUSALS.zombie],
    [50, null],
    // A loop in the parents (outside input) ends the walk; it is nobody's child.
    [80, null],
    // Only the native side can tell: it checks again.
    [90, null],
  ])("pid %i: %s", (pid, reason) => {
    const p = machine.find((q) => q.pid === pid)!;
    expect(endRefusal(p, self, machine)).toBe(reason);
  });

  test("before halvix has said who it is, only pid 1 and a zombie are known", () => {
    const refused = machine.filter((p) => endRefusal(p, UNKNOWN_SELF, machine) !== null);
    expect(refused.map((p) => p.pid)).toEqual([1, 70]);
  });

  test("the row's End button and the dialog's End and Force end are disabled, the reason their tooltip", async () => {
    fake = installFakeBridge(window, {
      systemInfo: { username: "ada", hostname: "h", os: "o", pid: 4000 },
      endProcess: () => null,
    });
    render(<ProcessesView processes={machine} formatBytes={formatBytes} />);
    await settle();
    fireEvent.click(rowOf("cron").querySelector("td")!);
    const end = rowOf("cron").querySelector<HTMLButtonElement>("button[data-action=end]")!;
    expect(end.disabled).toBe(true);
    expect(end.title).toBe(`End process: ${REFUSALS.otherUser}`);
    key("Delete");
    expect(dialog()!.textContent).toContain(REFUSALS.otherUser);
    for (const name of ["End", "Force end"]) {
      const button = screen.getByRole("button", { name }) as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      expect(button.title).toBe(REFUSALS.otherUser);
    }
    expect(document.activeElement?.textContent).toBe("Cancel");
    fireEvent.keyDown(dialog()!, { key: "Escape" });
    // The menu lists End process, dimmed, with the reason.
    fireEvent.contextMenu(rowOf("halvix").querySelector("td")!, { clientX: 5, clientY: 5 });
    const item = screen.getByRole("menuitem", { name: "End process" }) as HTMLButtonElement;
    expect(item.disabled).toBe(true);
    expect(item.title).toBe(REFUSALS.itself);
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
    // Another row's button is offered.
    fireEvent.click(rowOf("editor").querySelector("td")!);
    expect(
      rowOf("editor").querySelector<HTMLButtonElement>("button[data-action=end]")!.disabled,
    ).toBe(false);
    await settle();
    expect(endRequests()).toEqual([]);
  });
});

describe("notices", () => {
  test("an outcome goes by itself after a few seconds; a refusal stays until closed", async () => {
    vi.useFakeTimers();
    try {
      const view = show(list, (args) => (args.pid === 30 ? "no" : null));
      fireEvent.click(rowOf("editor").querySelector("td")!);
      key("Delete");
      fireEvent.click(screen.getByRole("button", { name: "End" }));
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      view.rerender(<ProcessesView processes={[list[0], list[2]]} formatBytes={formatBytes} />);
      expect(screen.getByTestId("end-notice").dataset.state).toBe("ended");
      await act(async () => {
        await vi.advanceTimersByTimeAsync(NOTICE_MS - 100);
      });
      expect(screen.queryByTestId("end-notice")).not.toBeNull();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(200);
      });
      expect(screen.queryByTestId("end-notice")).toBeNull();

      fireEvent.click(rowOf("daemon").querySelector("td")!);
      key("Delete");
      fireEvent.click(screen.getByRole("button", { name: "End" }));
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      expect(screen.getByRole("alert").textContent).toContain("was not ended: no");
      await act(async () => {
        await vi.advanceTimersByTimeAsync(10 * NOTICE_MS);
      });
      expect(screen.getByRole("alert")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  test("the notice sits below the table in the view's column, never over its rows", () => {
    show(list, () => "no");
    fireEvent.click(rowOf("daemon").querySelector("td")!);
    key("Delete");
    fireEvent.click(screen.getByRole("button", { name: "End" }));
    return waitFor(() => {
      const notice = screen.getByTestId("end-notice");
      // In the flow after the table, not laid over it.
      expect(notice.previousElementSibling!.contains(table())).toBe(true);
      expect(notice.className).not.toMatch(/\b(absolute|fixed)\b/);
    });
  });
});
