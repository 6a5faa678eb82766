import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { ProcessesView } from "../../src/views/ProcessesView";
import { formatBytes } from "../../src/format";
import {
  agoText,
  commandLineText,
  CUT_COPY_REASON,
  type DescribeProcess,
  type ProcessDetails,
  type RevealFile,
} from "../../src/views/processDetails";
import { ARGUMENT_ROW, ARGUMENT_VIEW } from "../../src/views/ArgumentList";
import { proc } from "../support/samples";
import { setDocumentHidden } from "../support/visibility";

afterEach(cleanup);

const shell = proc(20, "shell", 1, 1048576, 20, 1);
const editor = { ...proc(21, "editor", 40, 4 * 1048576, 30, 20), threads: 3, state: "sleeping" };
const list = [proc(1, "init", 0, 0, 10, 0), shell, editor];

const answer = (over: Partial<ProcessDetails> = {}): ProcessDetails => ({
  ended: false,
  ppid: 20,
  started_at: Date.now() - 90_000,
  threads: 3,
  arguments: ["/usr/bin/editor", "two words", 'say "hi"', "été ✓", ""],
  executable: "/usr/bin/editor",
  user: "ada",
  priority: "0",
  memory_private: 3 * 1048576,
  memory_shared: 1048576,
  withheld: {},
  arguments_total: 5,
  command_line_bytes: 52,
  arguments_cut: false,
  executable_note: "",
  started_by: null,
  ...over,
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const rowOf = (name: string) =>
  Array.from(document.querySelectorAll("tbody tr.process-row")).find((r) =>
    r.querySelector(`[title="${name}"]`),
  )!;
const text = (id: string) => screen.getByTestId(id).textContent;

async function open(
  describe: DescribeProcess,
  processes = list,
  reveal = vi.fn<RevealFile>(async () => {}),
) {
  const view = render(
    <ProcessesView
      processes={processes}
      formatBytes={formatBytes}
      describeProcess={describe}
      revealFile={reveal}
    />,
  );
  fireEvent.click(rowOf("editor").querySelector("td")!);
  fireEvent.keyDown(screen.getByTestId("process-scroll"), { key: "Enter" });
  await settle();
  return { view, reveal };
}

describe("the details panel", () => {
  test("Enter asks for the selected process's details by pid and start time, and shows them", async () => {
    const describe = vi.fn<DescribeProcess>(async () => answer());
    const { reveal } = await open(describe);
    expect(describe).toHaveBeenCalledWith(editor);
    const args = Array.from(screen.getByTestId("details-args").children).map(
      (li) => li.textContent,
    );
    expect(args).toEqual(["/usr/bin/editor", "two words", 'say "hi"', "été ✓", ""]);
    expect(text("details-exe")).toBe("/usr/bin/editor");
    expect(text("details-user")).toBe("ada");
    expect(text("details-parent")).toBe("shell (20)");
    expect(text("details-threads")).toBe("3");
    expect(text("details-priority")).toBe("0");
    expect(text("details-own-memory")).toBe("3 MB");
    expect(text("details-shared-memory")).toBe("1 MB");
    expect(text("details-started")).toContain("(1 min ago)");
    fireEvent.click(screen.getByRole("button", { name: "Open file location" }));
    expect(reveal).toHaveBeenCalledWith("/usr/bin/editor");
    expect(screen.queryByTestId("details-ended")).toBeNull();
  });

  test("what the system withholds reads -- with its reason as the tooltip", async () => {
    const reason = "the system shows this only to the process's own user";
    await open(async () =>
      answer({
        arguments: null,
        executable: null,
        memory_private: null,
        memory_shared: null,
        withheld: { arguments: reason, executable: reason, memory_private: reason },
      }),
    );
    for (const id of ["details-args", "details-exe", "details-own-memory"]) {
      expect(text(id)).toBe("--");
      expect(screen.getByTestId(id).title).toBe(reason);
    }
    expect(screen.queryByRole("button", { name: "Open file location" })).toBeNull();
  });

  test("the parent's link selects the parent and describes it", async () => {
    const describe = vi.fn<DescribeProcess>(async () => answer());
    await open(describe);
    fireEvent.click(screen.getByTestId("details-parent"));
    await settle();
    expect(describe).toHaveBeenLastCalledWith(shell);
    expect(rowOf("shell").getAttribute("aria-selected")).toBe("true");
  });

  test("an answer that the process has ended says so, and shows nothing of another one", async () => {
    await open(async () => ({ ended: true }));
    expect(text("details-ended")).toBe("This process has ended.");
    expect(screen.queryByTestId("details-args")).toBeNull();
  });

  test("the panel follows its process: a sample without it, or with it ended, says so", async () => {
    const describe = vi.fn<DescribeProcess>(async () => answer());
    const { view } = await open(describe);
    const sample = (edited: Partial<typeof editor>) =>
      view.rerender(
        <ProcessesView
          processes={[list[0], shell, { ...editor, ...edited }]}
          formatBytes={formatBytes}
          describeProcess={describe}
        />,
      );
    const steps: [string, Partial<typeof editor>, boolean][] = [
      ["a new share", { cpu: 2 }, false],
      ["ended, not yet collected by its parent (a zombie)", { state: "zombie" }, true],
      ["the same pid with another start time: another process", { start_time: 999 }, true],
    ];
    for (const [what, edited, ended] of steps) {
      sample(edited);
      expect(screen.queryByTestId("details-ended")?.textContent, what).toBe(
        ended ? "This process has ended." : undefined,
      );
    }
    // Read once: the samples bring no new request.
    expect(describe).toHaveBeenCalledTimes(1);
  });

  test("the age counts on while the process runs and stops once it has ended", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    try {
      const describe = vi.fn<DescribeProcess>(async () => answer());
      const { view } = await open(describe);
      const age = () => /\((.*) ago\)/.exec(text("details-started")!)![1];
      expect(age()).toBe("1 min");
      act(() => {
        vi.advanceTimersByTime(60_000);
      });
      expect(age()).toBe("2 min");
      // Gone from the sample: what it reads now is how long it ran.
      view.rerender(
        <ProcessesView
          processes={[list[0], shell]}
          formatBytes={formatBytes}
          describeProcess={describe}
        />,
      );
      const atEnd = age();
      act(() => {
        vi.advanceTimersByTime(5 * 60_000);
      });
      expect(age()).toBe(atEnd);
    } finally {
      vi.useRealTimers();
    }
  });

  test("no age clock runs while the page is hidden; shown again, it reads the present at once", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    try {
      await open(vi.fn<DescribeProcess>(async () => answer()));
      const age = () => /\((.*) ago\)/.exec(text("details-started")!)![1];
      expect(vi.getTimerCount()).toBe(1);
      act(() => setDocumentHidden(true));
      expect(vi.getTimerCount()).toBe(0);
      vi.setSystemTime(Date.now() + 3 * 60_000);
      expect(age()).toBe("1 min");
      act(() => setDocumentHidden(false));
      expect(age()).toBe("4 min");
      expect(vi.getTimerCount()).toBe(1);
    } finally {
      setDocumentHidden(false);
      vi.useRealTimers();
    }
  });

  test("the context menu and the row's Details button open it too", async () => {
    const describe = vi.fn<DescribeProcess>(async () => answer());
    render(<ProcessesView processes={list} formatBytes={formatBytes} describeProcess={describe} />);
    fireEvent.contextMenu(rowOf("shell").querySelector("td")!, { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Details" }));
    expect(describe).toHaveBeenLastCalledWith(shell);
    fireEvent.click(rowOf("editor").querySelector("td")!);
    fireEvent.click(rowOf("editor").querySelector("[data-action=details]")!);
    expect(describe).toHaveBeenLastCalledWith(editor);
    await settle();
  });
});

/** An argument list that counts how often the panel reads through it. */
function counted(args: string[]) {
  const reads = { count: 0 };
  const list = new Proxy(args, {
    get(target, property, receiver) {
      if (property === "map" || (typeof property === "string" && /^\d+$/.test(property)))
        reads.count += 1;
      return Reflect.get(target, property, receiver);
    },
  });
  return { list, reads };
}

describe("a command line of any size", () => {
  const huge = (n: number) => [
    "sh",
    "-c",
    "read line",
    ...Array.from({ length: n }, (_, i) => `a${i}`),
  ];

  test("a cut command line says how much it shows, and Copy is off with the reason", async () => {
    await open(async () =>
      answer({
        arguments: huge(4093),
        arguments_total: 100_003,
        command_line_bytes: 5_900_000,
        arguments_cut: true,
      }),
    );
    expect(text("details-args-cut")).toBe(
      `Cut: the first 4,096 of 100,003 arguments of ${formatBytes(5_900_000)}`,
    );
    const copy = screen.getByRole("button", { name: "Copy" }) as HTMLButtonElement;
    expect(copy.disabled).toBe(true);
    expect(copy.title).toBe(CUT_COPY_REASON);
  });

  test("a whole command line says nothing of a cut and copies", async () => {
    await open(async () => answer());
    expect(screen.queryByTestId("details-args-cut")).toBeNull();
    const copy = screen.getByRole("button", { name: "Copy" }) as HTMLButtonElement;
    expect(copy.disabled).toBe(false);
    expect(copy.title).toMatch(/^Copies: /);
  });

  test("a long list draws only the arguments in view, and those scrolled to", async () => {
    const args = huge(99_997);
    args[2] = "print(1)\nprint(2)";
    await open(async () => answer({ arguments: args, arguments_total: 100_000 }));
    const rows = () => Array.from(screen.getByTestId("details-args").children);
    const most = ARGUMENT_VIEW / ARGUMENT_ROW + 2 * 10 + 1;
    expect(rows().length).toBeLessThanOrEqual(most);
    expect(rows()[0].textContent).toBe("sh");
    // Each row one line: a line break shows as a mark, the tooltip has the argument as given.
    expect(rows()[2].textContent).toBe("print(1)\u21b5print(2)");
    expect(rows()[2].querySelector("span")!.title).toBe("print(1)\nprint(2)");
    const scroller = screen.getByTestId("details-args-scroll");
    scroller.scrollTop = 50_000 * ARGUMENT_ROW;
    fireEvent.scroll(scroller);
    expect(rows().length).toBeLessThanOrEqual(most);
    expect(rows().map((r) => r.textContent)).toContain("a49997");
    expect(rows().map((r) => r.textContent)).not.toContain("sh");
  });

  test.each([
    ["a few", 5],
    ["many", 100_000],
  ])("the one-second clock redraws the age, not the arguments (%s)", async (_, n) => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    try {
      const { list: args, reads } = counted(huge(n - 3));
      await open(async () => answer({ arguments: args, arguments_total: n }));
      const before = text("details-started");
      reads.count = 0;
      act(() => {
        vi.advanceTimersByTime(61_000);
      });
      expect(text("details-started")).not.toBe(before);
      expect(reads.count).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the program and its owner", () => {
  test.each([["deleted"], ["in another mount namespace"]])(
    "a program %s is said so, and has no Open file location",
    async (note) => {
      await open(async () => answer({ executable: "/usr/bin/passwd", executable_note: note }));
      expect(text("details-exe")).toBe("/usr/bin/passwd");
      expect(text("details-exe-note")).toBe(` (${note})`);
      expect(screen.queryByRole("button", { name: "Open file location" })).toBeNull();
    },
  );

  test("a reveal that fails says why in the panel", async () => {
    const reveal = vi.fn<RevealFile>(async () => {
      throw new Error("Failed to reveal /usr/bin/editor: no file manager");
    });
    await open(async () => answer(), list, reveal);
    expect(screen.queryByTestId("details-reveal-failed")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open file location" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(
      "Failed to reveal /usr/bin/editor: no file manager",
    );
  });

  test.each([
    ["one user", { user: "ada", started_by: null }, "ada"],
    ["a set-user-id program", { user: "root", started_by: "ada" }, "root, started by ada"],
  ])("the owner of %s", async (_, over, expected) => {
    await open(async () => answer(over));
    expect(text("details-user")).toBe(expected);
  });

  test("another program under the same pid and start is noticed, named and read again", async () => {
    const describe = vi.fn<DescribeProcess>(async () => answer());
    const { view } = await open(describe);
    const execed = { ...editor, name: "vim" };
    view.rerender(
      <ProcessesView
        processes={[list[0], shell, execed]}
        formatBytes={formatBytes}
        describeProcess={describe}
      />,
    );
    await settle();
    expect(text("details-exec")).toBe("It started another program: editor is now vim.");
    expect(describe).toHaveBeenCalledTimes(2);
    expect(describe).toHaveBeenLastCalledWith(execed);
    expect(screen.getByTestId("process-details").getAttribute("aria-label")).toBe("Details of vim");
  });
});

describe("the panel's words", () => {
  test.each([
    [["ls", "-l", "/tmp"], "ls -l /tmp"],
    [["echo", "two words", "it's", ""], "echo 'two words' 'it'\\''s' ''"],
    [["printf", 'say "hi"', "été"], `printf 'say "hi"' 'été'`],
  ])("a command line a shell reads back: %j", (args, expected) => {
    expect(commandLineText(args)).toBe(expected);
  });

  test.each([
    [0, "0 s ago"],
    [59_999, "59 s ago"],
    [60_000, "1 min ago"],
    [3_600_000, "1 h ago"],
    [47 * 3_600_000, "47 h ago"],
    [50 * 3_600_000, "2 days ago"],
    [-5000, "0 s ago"],
  ])("%d ms ago reads %s", (ms, expected) => {
    expect(agoText(1_000_000_000 - ms, 1_000_000_000)).toBe(expected);
  });
});

describe("a disguised name", () => {
  // U+202E would draw this as "invoice-viewerxexe.pdf"; it shows as what it holds everywhere.
  const disguised = proc(30, "invoice-viewerx\u202efdp.exe", 5, 1048576, 40, 20);
  const shown = "invoice-viewerx⟨U+202E⟩fdp.exe";
  const args = ["/tmp/invoice-viewerx\u202efdp.exe", "--open\u200b"];

  test("shows its format characters in the row, the panel's title and arguments, and Copy's tooltip", async () => {
    const writeText = vi.fn(async (_: string) => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const describe = vi.fn<DescribeProcess>(async () => answer({ arguments: args }));
    render(
      <ProcessesView
        processes={[...list, disguised]}
        formatBytes={formatBytes}
        describeProcess={describe}
      />,
    );
    const row = rowOf(shown);
    expect(row.textContent).toContain(shown);
    expect(row.textContent).not.toContain("\u202e");
    fireEvent.click(row.querySelector("td")!);
    fireEvent.keyDown(screen.getByTestId("process-scroll"), { key: "Enter" });
    await settle();
    const panel = screen.getByTestId("process-details");
    expect(panel.getAttribute("aria-label")).toBe(`Details of ${shown}`);
    expect(panel.querySelector(`[title="${shown}"]`)?.textContent).toBe(shown);
    const chips = Array.from(screen.getByTestId("details-args").children).map(
      (li) => li.textContent,
    );
    expect(chips).toEqual(["/tmp/invoice-viewerx⟨U+202E⟩fdp.exe", "--open⟨U+200B⟩"]);
    const copy = screen.getByRole("button", { name: "Copy" });
    expect(copy.title).toContain("'/tmp/invoice-viewerx⟨U+202E⟩fdp.exe' '--open⟨U+200B⟩'");
    expect(panel.textContent).not.toMatch(/[\u202e\u200b]/);
    // Copy copies what runs, not what is drawn.
    fireEvent.click(copy);
    expect(writeText).toHaveBeenCalledWith(commandLineText(args));
    expect(commandLineText(args)).toContain("\u202e");
  });
});
