import { afterEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { ProcessesView } from "../../src/views/ProcessesView";
import { ACT_REFUSALS, SIGNALS } from "../../src/views/processActions";
import { subtreeOf } from "../../src/views/processTree";
import { formatBytes } from "../../src/format";
import { installFakeBridge, type FakeBridge } from "../support/fakeBridge";
import { proc } from "../support/samples";

let fake: FakeBridge | null = null;
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
});

// What get_system_info answers on Linux: the signals process_action takes.
const LINUX_SIGNALS = SIGNALS.map(([name]) => name);
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const rowOf = (name: string) =>
  Array.from(document.querySelectorAll("tbody tr.process-row")).find((r) =>
    r.querySelector(`[title="${name}"]`),
  )!;
const item = (name: string) => screen.getByRole("menuitem", { name }) as HTMLButtonElement;
const actions = () =>
  fake!.requests.filter((r) => r.cmd === "process_action" || r.cmd === "process_priority");
const noticeLines = () => screen.getAllByTestId("end-notice-line").map((l) => l.textContent);

// halvix is pid 4000 and runs as ada; cron is root's.
const machine = [
  { ...proc(1, "init"), user: "root" },
  { ...proc(300, "cron"), user: "root" },
  { ...proc(40, "make", 50), user: "ada" },
  { ...proc(41, "cc1", 40), user: "ada" },
  { ...proc(4000, "halvix"), user: "ada" },
];

async function show(answer: (cmd: string, args: Record<string, unknown>) => string | null) {
  fake = installFakeBridge(window, {
    systemInfo: { username: "ada", hostname: "h", os: "o", pid: 4000, signals: LINUX_SIGNALS },
    actOnProcess: answer,
  });
  render(<ProcessesView processes={machine} formatBytes={formatBytes} />);
  await settle();
}

const menuOn = (name: string) =>
  fireEvent.contextMenu(rowOf(name).querySelector("td")!, { clientX: 5, clientY: 5 });

describe("the row menu's actions", () => {
  test.each([
    ["make", null],
    ["cron", ACT_REFUSALS.otherUser],
    ["init", ACT_REFUSALS.firstProcess],
    ["halvix", ACT_REFUSALS.itself],
  ])("on %s: offered, or disabled with the native side's reason", async (name, refusal) => {
    await show(() => null);
    menuOn(name);
    for (const label of [
      "Stop process",
      "Continue process",
      "Priority: Very low",
      "Priority: Low",
    ]) {
      expect(item(label).disabled).toBe(refusal !== null);
      expect(item(label).title).toBe(refusal ?? "");
    }
  });

  test("stop, continue and a priority ask for the process as seen, and the answer is told", async () => {
    await show((cmd, args) =>
      cmd === "process_priority" && args.priority === 0
        ? "raising a process's priority needs rights that halvix never asks for; it only lowers one"
        : null,
    );
    const cases = [
      ["Stop process", { cmd: "process_action", action: "stop" }, "make (pid 40) is stopped."],
      ["Continue process", { cmd: "process_action", action: "continue" }, "make (pid 40) runs on."],
      [
        "Priority: Low",
        { cmd: "process_priority", priority: 10 },
        "make (pid 40) now runs at Low priority.",
      ],
      [
        "Priority: Normal",
        { cmd: "process_priority", priority: 0 },
        "make (pid 40) did not get Normal priority: raising a process's priority needs rights that halvix never asks for; it only lowers one.",
      ],
    ] as const;
    for (const [label, { cmd, ...wanted }, told] of cases) {
      fake!.requests.length = 0;
      menuOn("make");
      fireEvent.click(item(label));
      await settle();
      expect(actions()).toEqual([
        expect.objectContaining({ cmd, args: { pid: 40, start_time: 1040, ...wanted } }),
      ]);
      expect(noticeLines()).toEqual([told]);
      expect(screen.queryByRole("menu")).toBeNull();
    }
  });

  test("two picked rows are stopped together, each with its own answer", async () => {
    await show((_cmd, args) => (args.pid === 41 ? "the process has ended" : null));
    fireEvent.click(rowOf("make").querySelector("td")!);
    fireEvent.click(rowOf("cc1").querySelector("td")!, { ctrlKey: true });
    menuOn("cc1");
    fireEvent.click(item("Stop 2 processes…"));
    expect(actions()).toEqual([]); // not before the confirmation
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Stop" }));
    await settle();
    expect(actions().map((r) => r.args)).toEqual([
      { pid: 40, start_time: 1040, action: "stop" },
      { pid: 41, start_time: 1041, action: "stop" },
    ]);
    expect(noticeLines()).toEqual([
      "make (pid 40) is stopped.",
      "cc1 (pid 41) was not stopped: the process has ended.",
    ]);
    expect(screen.getByTestId("end-notice").getAttribute("role")).toBe("alert");
  });
});

describe("ending a whole tree", () => {
  // make (40) started cc1 (41) and ld (42); cc1 started as (43). init's tree is the machine's.
  const family = [
    { ...proc(40, "make", 50), user: "ada" },
    { ...proc(41, "cc1", 40, 0, 1041, 40), user: "ada" },
    { ...proc(42, "ld", 30, 0, 1042, 40), user: "ada" },
    { ...proc(43, "as", 20, 0, 1043, 41), user: "ada" },
    { ...proc(50, "vim", 10), user: "ada" },
  ];

  test.each([
    ["a leaf", 43, [43]],
    ["a parent of one", 41, [43, 41]],
    ["three levels", 40, [43, 41, 42, 40]],
  ])("%s: every process under it, each child before its parent", (_what, pid, pids) => {
    const root = family.find((p) => p.pid === pid)!;
    expect(subtreeOf(family, root).map((p) => p.pid)).toEqual(pids);
  });

  test("a parent chain that loops is cut, and each process comes once", () => {
    const loop = [proc(1, "a", 0, 0, 1, 2), proc(2, "b", 0, 0, 2, 1), proc(3, "c", 0, 0, 3, 2)];
    const pids = subtreeOf(loop, loop[0]).map((p) => p.pid);
    expect(new Set(pids).size).toBe(pids.length);
    expect(pids.at(-1)).toBe(1);
  });

  test("the menu offers the tree with its count; the confirmation lists it; ends go children first", async () => {
    const ended: number[] = [];
    fake = installFakeBridge(window, {
      systemInfo: { username: "ada", hostname: "h", os: "o", pid: 4000, signals: LINUX_SIGNALS },
      endProcess: (args) => (ended.push(args.pid as number), null),
    });
    render(<ProcessesView processes={family} formatBytes={formatBytes} />);
    await settle();
    menuOn("vim");
    expect(screen.queryByRole("menuitem", { name: /End process tree/ })).toBeNull();
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
    menuOn("make");
    fireEvent.click(item("End process tree (4)…"));
    const dialog = screen.getByRole("dialog");
    expect(dialog.querySelector("h2")!.textContent).toBe("End the tree of make: 4 processes");
    expect(
      Array.from(screen.getByTestId("end-list").querySelectorAll("li")).map((l) => l.textContent),
    ).toEqual(["as (pid 43)", "cc1 (pid 41)", "ld (pid 42)", "make (pid 40)"]);
    fireEvent.click(screen.getByRole("button", { name: "End" }));
    // Children first, as listed.
    await waitFor(() => expect(ended).toEqual([43, 41, 42, 40]));
    expect(noticeLines()).toHaveLength(4);
  });
});

describe("signals and the confirmation of several", () => {
  const dialog = () => screen.getByRole("dialog");
  const listed = (id: string) =>
    Array.from(within(dialog()).queryByTestId(id)?.querySelectorAll("li") ?? []).map(
      (l) => l.textContent,
    );
  const pick = (...names: string[]) => {
    fireEvent.click(rowOf(names[0]).querySelector("td")!);
    for (const name of names.slice(1))
      fireEvent.click(rowOf(name).querySelector("td")!, { ctrlKey: true });
  };

  test.each([
    ["Linux", SIGNALS.map(([name]) => name), true],
    ["Windows", [], false],
    ["a native side that does not say", undefined, false],
  ])(
    "%s: the menu offers signals as get_system_info names them",
    async (_what, signals, offered) => {
      fake = installFakeBridge(window, {
        systemInfo: { username: "ada", hostname: "h", os: "o", pid: 4000, signals },
      });
      render(<ProcessesView processes={machine} formatBytes={formatBytes} />);
      await settle();
      menuOn("make");
      const labels = screen.getAllByRole("menuitem").map((i) => i.textContent);
      expect(labels.includes("Send signal…")).toBe(offered);
    },
  );

  test("Send signal… asks which; the chosen one goes to the process by name, and is told", async () => {
    await show(() => null);
    menuOn("make");
    fireEvent.click(item("Send signal…"));
    expect(actions()).toEqual([]);
    expect(dialog().querySelector("h2")!.textContent).toBe("Send a signal to make");
    const choices = within(dialog()).getAllByRole("radio") as HTMLInputElement[];
    expect(choices.map((c) => c.value)).toEqual(SIGNALS.map(([name]) => name));
    // The choice holds the focus, at SIGTERM, so the arrows pick and Enter on it sends nothing.
    expect(document.activeElement).toBe(choices[0]);
    fireEvent.click(within(dialog()).getByRole("radio", { name: /SIGHUP/ }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Send" }));
    await settle();
    expect(actions().map((r) => r.args)).toEqual([{ pid: 40, start_time: 1040, action: "SIGHUP" }]);
    expect(noticeLines()).toEqual(["make (pid 40) got SIGHUP."]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("Tab goes round the signal dialog: the chosen signal, Cancel, Send, and back", async () => {
    await show(() => null);
    menuOn("make");
    fireEvent.click(item("Send signal…"));
    // A click on a choice focuses it, as the browser does.
    const quit = within(dialog()).getByRole("radio", { name: /SIGQUIT/ });
    fireEvent.click(quit);
    quit.focus();
    const stops = [];
    for (let i = 0; i < 4; i++) {
      stops.push(
        (document.activeElement as HTMLInputElement).value || document.activeElement!.textContent,
      );
      fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    }
    expect(stops).toEqual(["SIGQUIT", "Cancel", "Send", "SIGQUIT"]);
    // Now on Cancel: Shift+Tab goes back to the choice.
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(quit);
  });

  test("on Windows the menu has no signals; End and Force end stay the plain choices", async () => {
    fake = installFakeBridge(window, {
      systemInfo: { username: "ada", hostname: "h", os: "o", pid: 4000, signals: LINUX_SIGNALS },
    });
    render(<ProcessesView processes={machine} formatBytes={formatBytes} signals={false} />);
    await settle();
    menuOn("make");
    const labels = screen.getAllByRole("menuitem").map((i) => i.textContent);
    expect(labels.some((l) => /signal/i.test(l!))).toBe(false);
    expect(labels).toContain("End process");
  });

  test.each([
    ["Stop", "Stop 3 processes…", "stop", "Stop these 2 processes?"],
    ["Continue", "Continue 3 processes…", "continue", "Continue these 2 processes?"],
    ["Send", "Send signal…", "SIGTERM", "Send the signal to these 2 processes:"],
  ])(
    "%s of several: one confirmation names how many, lists them and those refused with why",
    async (button, label, action, question) => {
      await show((_cmd, args) => (args.pid === 41 ? "the process has ended" : null));
      pick("make", "cc1", "cron");
      menuOn("cc1");
      fireEvent.click(item(label));
      expect(actions()).toEqual([]);
      expect(dialog().textContent).toContain(question);
      expect(listed("end-list")).toEqual(["make (pid 40)", "cc1 (pid 41)"]);
      expect(listed("end-refused-list")).toEqual([`cron (pid 300): ${ACT_REFUSALS.otherUser}.`]);
      fireEvent.click(within(dialog()).getByRole("button", { name: button }));
      await settle();
      // Only those not refused up front are asked, each on its own, and each answer told.
      expect(actions().map((r) => [r.args.pid, r.args.action])).toEqual([
        [40, action],
        [41, action],
      ]);
      expect(noticeLines()).toHaveLength(2);
      expect(noticeLines()[1]).toContain("cc1 (pid 41)");
      expect(noticeLines()[1]).toContain("the process has ended");
    },
  );

  test("the confirmation asks nothing when cancelled, by its button or Escape, and offers nothing when all are refused", async () => {
    await show(() => null);
    for (const how of ["button", "Escape"]) {
      pick("make", "cc1");
      menuOn("make");
      fireEvent.click(item("Stop 2 processes…"));
      // Cancel has the focus: Enter on a confirmation opened by mistake stops nothing.
      expect(document.activeElement).toBe(within(dialog()).getByRole("button", { name: "Cancel" }));
      if (how === "button")
        fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
      else fireEvent.keyDown(dialog(), { key: "Escape" });
      expect(screen.queryByRole("dialog")).toBeNull();
    }
    expect(actions()).toEqual([]);
    pick("init", "cron");
    menuOn("cron");
    fireEvent.click(item("Continue 2 processes…"));
    const go = within(dialog()).getByRole("button", { name: "Continue" }) as HTMLButtonElement;
    expect(go.disabled).toBe(true);
    expect(listed("end-refused-list")).toHaveLength(2);
  });

  test("the menu is walked with the arrows, past the dimmed items, round at the ends", async () => {
    await show(() => null);
    menuOn("make");
    const menu = screen.getByRole("menu");
    const at = () => (document.activeElement as HTMLElement).textContent;
    expect(at()).toBe("Details");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(at()).toBe("Stop process");
    fireEvent.keyDown(menu, { key: "ArrowUp" });
    fireEvent.keyDown(menu, { key: "ArrowUp" });
    expect(at()).toBe("End process");
    fireEvent.keyDown(menu, { key: "Home" });
    expect(at()).toBe("Details");
    fireEvent.keyDown(menu, { key: "Escape" });
    // Every item of cron's is refused but Details, which alone takes the focus.
    menuOn("cron");
    fireEvent.keyDown(screen.getByRole("menu"), { key: "ArrowDown" });
    expect(at()).toBe("Details");
  });
});
