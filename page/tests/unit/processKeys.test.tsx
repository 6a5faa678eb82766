import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { MonitorApp } from "../../src/MonitorApp";
import { ProcessesView } from "../../src/views/ProcessesView";
import { appShortcut } from "../../src/shortcuts";
import { viewKey } from "../../src/views/processKeys";
import { formatBytes } from "../../src/format";
import { WINDOW_CLOSE } from "../../src/protocol";
import { installFakeBridge, type FakeBridge } from "../support/fakeBridge";
import { proc } from "../support/samples";
import type { DescribeProcess } from "../../src/views/processDetails";

let fake: FakeBridge | null = null;
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
});

const press = (key: string, init: KeyboardEventInit = {}, target: Element = document.body) =>
  fireEvent.keyDown(target, { key, bubbles: true, ...init });
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("the page's shortcuts", () => {
  test.each([
    [{ key: "1", ctrlKey: true }, { view: "dashboard" }],
    [{ key: "2", ctrlKey: true }, { view: "resources" }],
    [{ key: "3", ctrlKey: true }, { view: "processes" }],
    [{ key: "4", ctrlKey: true }, null],
    [{ key: "w", ctrlKey: true }, { close: true }],
    [{ key: "Q", ctrlKey: true }, { close: true }],
    // Alt+F4 is the system's, and a shortcut with more keys is someone else's.
    [{ key: "F4", altKey: true }, null],
    [{ key: "w", ctrlKey: true, shiftKey: true }, null],
    [{ key: "1" }, null],
  ])("%j asks for %j", (init, expected) => {
    expect(appShortcut(new KeyboardEvent("keydown", init))).toEqual(expected);
  });

  test("Ctrl+3 shows the Processes view and Ctrl+W asks the shell to close the window", async () => {
    fake = installFakeBridge(window);
    render(<MonitorApp />);
    await settle();
    press("3", { ctrlKey: true });
    expect(screen.getByTestId("processes-view")).toBeTruthy();
    press("1", { ctrlKey: true });
    expect(screen.getByRole("button", { name: "Dashboard" }).getAttribute("aria-current")).toBe(
      "page",
    );
    press("w", { ctrlKey: true });
    await settle();
    expect(fake.requests.filter((r) => r.cmd === WINDOW_CLOSE)).toHaveLength(1);
  });
});

describe("the view's keys", () => {
  const keys = () => ({ focusSearch: vi.fn(), escape: vi.fn(() => true) });
  test.each([
    ["Ctrl+F", { key: "f", ctrlKey: true }, "focusSearch"],
    ["/", { key: "/" }, "focusSearch"],
    ["Escape", { key: "Escape" }, "escape"],
    ["Ctrl+Shift+F", { key: "F", ctrlKey: true, shiftKey: true }, null],
    ["Alt+/", { key: "/", altKey: true }, null],
  ])("%s", (_, init, called) => {
    const v = keys();
    viewKey(new KeyboardEvent("keydown", init), v);
    expect(v.focusSearch).toHaveBeenCalledTimes(called === "focusSearch" ? 1 : 0);
    expect(v.escape).toHaveBeenCalledTimes(called === "escape" ? 1 : 0);
  });

  test("/ typed into a field is that field's, and a key the dialog has taken is left alone", () => {
    const v = keys();
    const input = document.createElement("input");
    const typed = new KeyboardEvent("keydown", { key: "/" });
    Object.defineProperty(typed, "target", { value: input });
    expect(viewKey(typed, v)).toBe(false);
    const taken = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    taken.preventDefault();
    expect(viewKey(taken, v)).toBe(false);
    expect(v.escape).not.toHaveBeenCalled();
  });

  test("Escape clears the search, then closes the panel, then drops the selection", async () => {
    const describe = vi.fn<DescribeProcess>(async () => ({ ended: true }));
    const list = [proc(1, "init"), proc(20, "shell", 5)];
    render(<ProcessesView processes={list} formatBytes={formatBytes} describeProcess={describe} />);
    const search = screen.getByRole("textbox", { name: "Find a process" }) as HTMLInputElement;
    press("f", { ctrlKey: true });
    expect(document.activeElement).toBe(search);
    fireEvent.click(document.querySelector("tbody tr.process-row td")!);
    fireEvent.keyDown(screen.getByTestId("process-scroll"), { key: "Enter" });
    fireEvent.input(search, { target: { value: "sh" } });
    await settle();
    const state = () => ({
      query: search.value,
      panel: !!screen.queryByTestId("process-details"),
      selected: document.querySelectorAll('tr[aria-selected="true"]').length,
    });
    expect(state()).toEqual({ query: "sh", panel: true, selected: 1 });
    const seen = [];
    for (let i = 0; i < 3; i++) {
      press("Escape", {}, search);
      seen.push(state());
    }
    expect(seen).toEqual([
      { query: "", panel: true, selected: 1 },
      { query: "", panel: false, selected: 1 },
      { query: "", panel: false, selected: 0 },
    ]);
  });
});
