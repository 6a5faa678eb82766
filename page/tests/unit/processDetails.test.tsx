import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { ProcessesView } from "../../src/views/ProcessesView";
import { formatBytes } from "../../src/format";
import {
  agoText,
  commandLineText,
  type DescribeProcess,
  type ProcessDetails,
} from "../../src/views/processDetails";
import { proc } from "../support/samples";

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
  ...over,
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const rowOf = (name: string) =>
  Array.from(document.querySelectorAll("tbody tr.process-row")).find((r) =>
    r.querySelector(`[title="${name}"]`),
  )!;
const text = (id: string) => screen.getByTestId(id).textContent;

async function open(describe: DescribeProcess, processes = list) {
  const reveal = vi.fn(async () => {});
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
