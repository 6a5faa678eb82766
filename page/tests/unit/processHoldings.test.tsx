import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { ProcessesView } from "../../src/views/ProcessesView";
import { formatBytes } from "../../src/format";
import type { DescribeProcess, ProcessDetails } from "../../src/views/processDetails";
import {
  CONNECTIONS,
  endpointText,
  FILES,
  filterRows,
  MEMORY_MAPS,
  remoteText,
  tsvOf,
  type Connection,
  type MemoryMap,
  type OpenFile,
  type ReadHoldings,
} from "../../src/views/processHoldings";
import { HOLDING_ROW, HOLDING_VIEW } from "../../src/views/HoldingsList";
import { installFakeBridge, type FakeBridge } from "../support/fakeBridge";
import { proc } from "../support/samples";
import { LISTENER } from "../support/holdings";

let fake: FakeBridge | null = null;
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
});

const editor = { ...proc(21, "editor", 4, 1048576, 30, 1), state: "sleeping" };
const list = [proc(1, "init", 0, 0, 10, 0), editor];
const details: ProcessDetails = {
  ended: false,
  ppid: 1,
  started_at: Date.now() - 5000,
  threads: 1,
  arguments: ["editor"],
  executable: "/usr/bin/editor",
  user: "ada",
  priority: "0",
  memory_private: 1,
  memory_shared: 1,
  withheld: {},
  arguments_total: 1,
  command_line_bytes: 7,
  arguments_cut: false,
  executable_note: "",
  started_by: null,
};

const file = (fd: number, over: Partial<OpenFile> = {}): OpenFile => ({
  fd,
  kind: "file",
  target: `/home/ada/f${fd}`,
  deleted: false,
  mode: "read",
  position: 0,
  ...over,
});
const FILES_ANSWER = [
  file(0, { kind: "device", target: "/dev/pts/1", mode: "read-write" }),
  file(3, { kind: "pipe", target: "pipe:[4242]", mode: "write", position: null }),
  file(4, { target: "/tmp/scratch", deleted: true, mode: "read-write", position: 512 }),
  file(5, { kind: "socket", target: "socket:[777]", mode: "read-write", position: null }),
];
const MAPS_ANSWER: MemoryMap[] = [
  {
    path: "",
    kind: "anonymous",
    mappings: 9,
    size: 8 << 20,
    resident: 6 << 20,
    private: 6 << 20,
    shared: 0,
    swap: 0,
  },
  {
    path: "/usr/lib/libc.so.6",
    kind: "file",
    mappings: 4,
    size: 2 << 20,
    resident: 1 << 20,
    private: 4096,
    shared: 1044480,
    swap: 0,
  },
  {
    path: "/tmp/gone.so",
    kind: "deleted",
    mappings: 1,
    size: 4096,
    resident: 4096,
    private: 4096,
    shared: 0,
    swap: 0,
  },
];

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const rowOf = (name: string) =>
  Array.from(document.querySelectorAll("tbody tr.process-row")).find((r) =>
    r.querySelector(`[title="${name}"]`),
  )!;
const section = (id: string) => screen.getByTestId(`holdings-${id}`);
const heading = (id: string) =>
  within(section(id))
    .getAllByRole("button")
    .find((b) => b.hasAttribute("aria-expanded"))!;
const shownRows = (id: string) =>
  Array.from(section(id).querySelectorAll("[role=option]")).map((r) =>
    Array.from(r.children).map((c) => c.textContent),
  );

/** The editor's details panel open, with `read` answering its lists. */
async function openPanel(read: ReadHoldings, processes = list) {
  const describe = vi.fn<DescribeProcess>(async () => details);
  const view = render(
    <ProcessesView
      processes={processes}
      formatBytes={formatBytes}
      describeProcess={describe}
      readHoldings={read}
    />,
  );
  fireEvent.click(rowOf("editor").querySelector("td")!);
  fireEvent.keyDown(screen.getByTestId("process-scroll"), { key: "Enter" });
  await settle();
  return view;
}

async function openList(id: string) {
  fireEvent.click(heading(id));
  await settle();
}

const answering = (rows: Record<string, unknown[]>, withheld: string | null = null) =>
  vi.fn<ReadHoldings>(async (id) => ({ ended: false, rows: rows[id] as never[], withheld }));

describe("the lists of what a process holds", () => {
  test("each is read only when opened and on Refresh, for the process as seen; samples read nothing", async () => {
    const read = answering({ files: FILES_ANSWER, connections: [LISTENER], maps: MAPS_ANSWER });
    const view = await openPanel(read);
    expect(read).not.toHaveBeenCalled();
    for (const id of ["files", "connections", "maps"])
      expect(heading(id).getAttribute("aria-expanded")).toBe("false");
    await openList("files");
    expect(read.mock.calls).toEqual([["files", editor]]);
    // A new sample with the same process: nothing is read again.
    view.rerender(
      <ProcessesView
        processes={[...list]}
        formatBytes={formatBytes}
        describeProcess={async () => details}
        readHoldings={read}
      />,
    );
    await settle();
    expect(read).toHaveBeenCalledTimes(1);
    fireEvent.click(within(section("files")).getByRole("button", { name: "Refresh" }));
    await settle();
    await openList("maps");
    expect(read.mock.calls.map(([id]) => id)).toEqual(["files", "files", "maps"]);
  });

  test("open files: each descriptor's kind and target, a deleted file marked", async () => {
    await openPanel(answering({ files: FILES_ANSWER }));
    await openList("files");
    expect(shownRows("files")).toEqual([
      ["0", "device", "/dev/pts/1", "rw"],
      ["3", "pipe", "pipe:[4242]", "w"],
      ["4", "file", "deleted/tmp/scratch", "rw"],
      ["5", "socket", "socket:[777]", "rw"],
    ]);
    const marked = section("files").querySelectorAll("[data-deleted]");
    expect(Array.from(marked).map((r) => r.id)).toEqual(["files-row-2"]);
    // A screen reader hears each cell under its column's name, the mark too.
    expect(marked[0].getAttribute("aria-label")).toBe(
      "FD 4, Kind file, Target deleted /tmp/scratch, Mode rw",
    );
    expect(heading("files").textContent).toContain("(4)");
  });

  test("connections and memory maps: addresses as written, sizes as bytes, a deleted map marked", async () => {
    const udp6: Connection = {
      ...LISTENER,
      protocol: "udp6",
      local_address: "::1",
      local_port: 5353,
      remote_address: "::",
      state: "unconnected",
      fd: 6,
    };
    await openPanel(answering({ connections: [LISTENER, udp6], maps: MAPS_ANSWER }));
    await openList("connections");
    expect(shownRows("connections")).toEqual([
      ["tcp", "127.0.0.1:8080", "*", "listen"],
      ["udp6", "[::1]:5353", "*", "unconnected"],
    ]);
    await openList("maps");
    expect(shownRows("maps")).toEqual([
      ["anonymous memory", "6 MB", "6 MB", "0 B"],
      ["/usr/lib/libc.so.6", "1 MB", "4 KB", "1020 KB"],
      ["deleted/tmp/gone.so", "4 KB", "4 KB", "0 B"],
    ]);
    expect(section("maps").querySelector("[data-deleted]")?.id).toBe("maps-row-2");
  });

  test.each([
    ["a whole list", FILES_ANSWER, null],
    ["another user's process", [], "halvix cannot see the files of another user's process."],
    [
      "a partial list",
      FILES_ANSWER.slice(0, 2),
      "Some of this process's descriptors could not be read.",
    ],
  ])("%s: the system's sentence stands above the list", async (_what, rows, withheld) => {
    await openPanel(answering({ files: rows }, withheld));
    await openList("files");
    const note = within(section("files")).queryByRole("note");
    expect(note?.textContent ?? null).toBe(withheld);
    expect(shownRows("files")).toHaveLength(rows.length);
    if (rows.length === 0)
      expect(screen.getByTestId("holdings-empty").textContent).toBe("No open files");
  });

  test("a process that has ended, and a failed read, say so in the list", async () => {
    const read = vi.fn<ReadHoldings>(async (id) => {
      if (id === "files") return { ended: true };
      throw new Error("invalid arguments for process_connections: pid, start_time");
    });
    await openPanel(read);
    await openList("files");
    expect(within(section("files")).getByTestId("holdings-ended").textContent).toBe(
      "This process has ended.",
    );
    await openList("connections");
    expect(within(section("connections")).getByTestId("holdings-failed").textContent).toContain(
      "invalid arguments",
    );
  });

  test("an answer to an older read is dropped: the list closed and opened again shows the newer", async () => {
    const answers: ((rows: OpenFile[]) => void)[] = [];
    const read = vi.fn<ReadHoldings>(
      () =>
        new Promise((resolve) =>
          answers.push((rows) => resolve({ ended: false, rows, withheld: null })),
        ),
    );
    await openPanel(read);
    await openList("files");
    // Refresh waits for the read on its way; closing drops it.
    expect(within(section("files")).getByRole("button", { name: "Refresh" })).toHaveProperty(
      "disabled",
      true,
    );
    await openList("files");
    await openList("files");
    await act(async () => answers[1]([file(7)]));
    await act(async () => answers[0]([file(1), file(2)]));
    expect(shownRows("files").map((r) => r[0])).toEqual(["7"]);
  });

  test("the native commands are asked by pid and start time, and their lists taken by name", async () => {
    fake = installFakeBridge(window, {
      holdings: {
        process_files: { ended: false, files: FILES_ANSWER, withheld: null },
        process_connections: { ended: false, connections: "not a list", withheld: 3 },
      },
    });
    const describe = vi.fn<DescribeProcess>(async () => details);
    render(<ProcessesView processes={list} formatBytes={formatBytes} describeProcess={describe} />);
    fireEvent.click(rowOf("editor").querySelector("td")!);
    fireEvent.keyDown(screen.getByTestId("process-scroll"), { key: "Enter" });
    await settle();
    await openList("files");
    await openList("connections");
    await settle();
    const asked = fake.requests.filter(
      (r) => r.cmd.startsWith("process_") && r.cmd !== "process_details",
    );
    expect(asked.map((r) => [r.cmd, r.args])).toEqual([
      ["process_files", { pid: 21, start_time: 30 }],
      ["process_connections", { pid: 21, start_time: 30 }],
    ]);
    expect(shownRows("files")).toHaveLength(4);
    // A malformed answer reads as an empty, whole list rather than breaking the panel.
    expect(within(section("connections")).getByTestId("holdings-empty")).toBeTruthy();
    expect(within(section("connections")).queryByRole("note")).toBeNull();
  });
});

describe("searching and copying a list", () => {
  test.each([
    ["a kind", "PIPE", ["3"]],
    ["part of a target", "scratch", ["4"]],
    ["the deleted mark", "deleted", ["4"]],
    ["a position", "512", ["4"]],
    ["blank", "   ", ["0", "3", "4", "5"]],
  ])("the filter finds %s in any field, in any case", (_what, query, fds) => {
    expect(filterRows(FILES, FILES_ANSWER, query).map((f) => String(f.fd))).toEqual(fds);
  });

  test("the filter box narrows the drawn rows and says how many of all are shown", async () => {
    await openPanel(answering({ maps: MAPS_ANSWER }));
    await openList("maps");
    const box = within(section("maps")).getByRole("searchbox", { name: "Filter the memory maps" });
    fireEvent.input(box, { target: { value: "libc" } });
    expect(shownRows("maps").map((r) => r[0])).toEqual(["/usr/lib/libc.so.6"]);
    expect(section("maps").textContent).toContain("1 of 3 shown");
    fireEvent.input(box, { target: { value: "nothing-like-it" } });
    expect(screen.getByTestId("holdings-empty").textContent).toBe(
      "No memory maps match the filter",
    );
  });

  test("Copy writes the shown rows with every field, unrounded, tab-separated under a header", async () => {
    const writeText = vi.fn(async (_: string) => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await openPanel(answering({ maps: MAPS_ANSWER }));
    await openList("maps");
    fireEvent.input(within(section("maps")).getByRole("searchbox"), { target: { value: "so" } });
    fireEvent.click(within(section("maps")).getByRole("button", { name: "Copy" }));
    await settle();
    expect(writeText).toHaveBeenCalledWith(
      "Path\tKind\tMappings\tSize\tResident\tPrivate\tShared\tSwap\n" +
        "/usr/lib/libc.so.6\tfile\t4\t2097152\t1048576\t4096\t1044480\t0\n" +
        "/tmp/gone.so\tdeleted\t1\t4096\t4096\t4096\t0\t0\n",
    );
    expect(within(section("maps")).getByRole("button", { name: "Copied" })).toBeTruthy();
  });

  test.each([
    ["a tab", "/tmp/a\tb", "/tmp/a\\tb"],
    ["a line break", "/tmp/a\nb", "/tmp/a\\nb"],
    ["a backslash", "/tmp/a\\tb", "/tmp/a\\\\tb"],
  ])("a target holding %s stays one field of one line", (_what, target, written) => {
    const tsv = tsvOf(FILES, [file(9, { target })], false);
    expect(tsv).toBe(`9\tfile\t${written}\t\tread\t0\n`);
    expect(tsv.split("\n")).toHaveLength(2);
  });

  test("arrow keys and Shift pick rows, Ctrl+C copies those picked without a header", async () => {
    const writeText = vi.fn(async (_: string) => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await openPanel(answering({ files: FILES_ANSWER }));
    await openList("files");
    const rows = within(section("files")).getByRole("listbox");
    fireEvent.keyDown(rows, { key: "ArrowDown" });
    fireEvent.keyDown(rows, { key: "ArrowDown" });
    fireEvent.keyDown(rows, { key: "ArrowDown", shiftKey: true });
    const picked = Array.from(rows.querySelectorAll("[aria-selected=true]")).map((r) => r.id);
    expect(picked).toEqual(["files-row-1", "files-row-2"]);
    expect(rows.getAttribute("aria-activedescendant")).toBe("files-row-2");
    fireEvent.keyDown(rows, { key: "c", ctrlKey: true });
    expect(writeText).toHaveBeenCalledWith(tsvOf(FILES, FILES_ANSWER.slice(1, 3), false));
    // A click picks one again; Shift+click reaches back from it.
    fireEvent.click(rows.querySelector("#files-row-3")!);
    fireEvent.click(rows.querySelector("#files-row-0")!, { shiftKey: true });
    expect(rows.querySelectorAll("[aria-selected=true]")).toHaveLength(4);
  });

  test.each([
    ["127.0.0.1", 80, "127.0.0.1:80"],
    ["::1", 631, "[::1]:631"],
    ["::ffff:127.0.0.1", 22, "[::ffff:127.0.0.1]:22"],
  ])("%s port %d is written %s", (address, port, text) => {
    expect(endpointText(address, port)).toBe(text);
  });

  test("a remote end is * only when it is no address at all", () => {
    const at = (remote_address: string, remote_port: number) =>
      remoteText({ ...LISTENER, remote_address, remote_port });
    expect([at("0.0.0.0", 0), at("::", 0), at("0.0.0.0", 53), at("10.0.0.2", 0)]).toEqual([
      "*",
      "*",
      "0.0.0.0:53",
      "10.0.0.2:0",
    ]);
    expect(CONNECTIONS.fields.map(([, f]) => f(LISTENER))).toEqual([
      "tcp",
      "127.0.0.1",
      "8080",
      "0.0.0.0",
      "0",
      "listen",
      "5",
    ]);
    expect(MEMORY_MAPS.fields[0][1](MAPS_ANSWER[0])).toBe("anonymous memory");
  });
});

describe("a list of thousands", () => {
  const many = Array.from({ length: 20000 }, (_, i) => file(i + 10));

  test("draws only the rows in view, and those further down once scrolled there", async () => {
    await openPanel(answering({ files: many }));
    await openList("files");
    const rows = within(section("files")).getByRole("listbox");
    const drawn = () => rows.querySelectorAll("[role=option]");
    expect(drawn().length).toBeLessThan(HOLDING_VIEW / HOLDING_ROW + 25);
    expect(rows.firstElementChild!.getAttribute("style")).toContain(
      `height: ${many.length * HOLDING_ROW}px`,
    );
    rows.scrollTop = 15000 * HOLDING_ROW;
    fireEvent.scroll(rows);
    const fds = Array.from(drawn()).map((r) => Number(r.firstElementChild!.textContent));
    expect(fds).toContain(15010);
    expect(fds).not.toContain(10);
    // End picks the last row, which is drawn then.
    fireEvent.keyDown(rows, { key: "End" });
    fireEvent.scroll(rows);
    expect(rows.querySelector(`#files-row-${many.length - 1}[aria-selected=true]`)).not.toBeNull();
  });
});
