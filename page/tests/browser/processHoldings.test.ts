// The details panel's lists of what a process holds, laid out for real: at 800 px, where the
// panel lies over the table, and wide, each list's columns fit the panel and a deleted file's mark
// shows; and the screenshots of each list a person looks at, in both themes.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { screenshot, setTheme } from "./harness";
import { pageSession } from "./session";
import { GB, makeSample, proc } from "../support/samples";
import { LISTENER } from "../support/holdings";

const INFO = { username: "ada", hostname: "workstation", os: "Debian GNU/Linux 12", pid: 4000 };
const SERVER = { ...proc(5150, "devserver", 3.5, 0.4 * GB), user: "ada", state: "sleeping" };
const LIST = [{ ...proc(1, "systemd", 0.2, 12 * 1048576), user: "root" }, SERVER];

const DETAILS = {
  ended: false,
  ppid: 1,
  started_at: Date.now() - 3_600_000,
  threads: 4,
  arguments: ["/usr/bin/python3", "-m", "http.server", "8080"],
  executable: "/usr/bin/python3.11",
  user: "ada",
  priority: "0",
  memory_private: 30 * 1048576,
  memory_shared: 8 * 1048576,
  withheld: {},
  arguments_total: 4,
  command_line_bytes: 38,
  arguments_cut: false,
  executable_note: "",
  started_by: null,
};

const FILES = [
  { fd: 0, kind: "device", target: "/dev/pts/3", deleted: false, mode: "read-write", position: 0 },
  { fd: 1, kind: "device", target: "/dev/pts/3", deleted: false, mode: "read-write", position: 0 },
  { fd: 2, kind: "pipe", target: "pipe:[918273]", deleted: false, mode: "write", position: null },
  {
    fd: 3,
    kind: "socket",
    target: "socket:[918301]",
    deleted: false,
    mode: "read-write",
    position: null,
  },
  {
    fd: 4,
    kind: "file",
    target: "/home/ada/projects/site/build/cache/sessions-2027-01-05.sqlite",
    deleted: true,
    mode: "read-write",
    position: 40960,
  },
  {
    fd: 5,
    kind: "anon",
    target: "anon_inode:[eventfd]",
    deleted: false,
    mode: "read-write",
    position: 0,
  },
  {
    fd: 6,
    kind: "directory",
    target: "/home/ada/projects/site",
    deleted: false,
    mode: "read",
    position: 0,
  },
  {
    fd: 7,
    kind: "socket",
    target: "socket:[918305]",
    deleted: false,
    mode: "read-write",
    position: null,
  },
  ...Array.from({ length: 400 }, (_, i) => ({
    fd: 8 + i,
    kind: "file",
    target: `/home/ada/projects/site/static/img/photo-${String(i).padStart(4, "0")}.jpg`,
    deleted: false,
    mode: "read",
    position: i * 4096,
  })),
];
const CONNECTIONS = [
  { ...LISTENER, fd: 3 },
  {
    protocol: "tcp6",
    local_address: "::1",
    local_port: 8443,
    remote_address: "::",
    remote_port: 0,
    state: "listen",
    fd: 9,
  },
  {
    protocol: "tcp",
    local_address: "127.0.0.1",
    local_port: 8080,
    remote_address: "127.0.0.1",
    remote_port: 51544,
    state: "established",
    fd: 10,
  },
  {
    protocol: "tcp6",
    local_address: "::ffff:192.168.1.20",
    local_port: 40112,
    remote_address: "::ffff:151.101.1.69",
    remote_port: 443,
    state: "close_wait",
    fd: 11,
  },
  {
    protocol: "udp",
    local_address: "0.0.0.0",
    local_port: 5353,
    remote_address: "0.0.0.0",
    remote_port: 0,
    state: "unconnected",
    fd: 7,
  },
];
const MiB = 1048576;
const MAPS = [
  {
    path: "",
    kind: "anonymous",
    mappings: 42,
    size: 120 * MiB,
    resident: 31 * MiB,
    private: 31 * MiB,
    shared: 0,
    swap: 0,
  },
  {
    path: "[heap]",
    kind: "heap",
    mappings: 1,
    size: 18 * MiB,
    resident: 17.5 * MiB,
    private: 17.5 * MiB,
    shared: 0,
    swap: 0,
  },
  {
    path: "/usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0",
    kind: "file",
    mappings: 5,
    size: 7 * MiB,
    resident: 5.2 * MiB,
    private: 0.3 * MiB,
    shared: 4.9 * MiB,
    swap: 0,
  },
  {
    path: "/usr/lib/x86_64-linux-gnu/libc.so.6",
    kind: "file",
    mappings: 5,
    size: 2 * MiB,
    resident: 1.6 * MiB,
    private: 0.1 * MiB,
    shared: 1.5 * MiB,
    swap: 0,
  },
  {
    path: "/tmp/pymp-3d9k/extension.so",
    kind: "deleted",
    mappings: 4,
    size: 0.5 * MiB,
    resident: 0.25 * MiB,
    private: 0.25 * MiB,
    shared: 0,
    swap: 0,
  },
  {
    path: "[stack]",
    kind: "stack",
    mappings: 1,
    size: 132 * 1024,
    resident: 64 * 1024,
    private: 64 * 1024,
    shared: 0,
    swap: 0,
  },
  {
    path: "[vdso]",
    kind: "other",
    mappings: 1,
    size: 8192,
    resident: 4096,
    private: 0,
    shared: 4096,
    swap: 0,
  },
];

const open = pageSession({
  systemInfo: INFO,
  details: DETAILS,
  holdings: {
    process_files: { ended: false, files: FILES, withheld: null },
    process_connections: {
      ended: false,
      connections: CONNECTIONS,
      withheld: "Some of this process's sockets could not be read.",
    },
    process_memory_maps: { ended: false, maps: MAPS, withheld: null },
  },
});

/** Where a list's rows and columns lie against its panel, and what of them is cut. */
function layoutOf(page: Page, id: string) {
  return page.locator(`[data-testid="holdings-${id}"]`).evaluate((section) => {
    const panel = section.closest('[data-testid="process-details"]')!.getBoundingClientRect();
    const rows = section.querySelector('[role="listbox"]')!;
    const cells = Array.from(section.querySelectorAll('[role="option"] > span'));
    return {
      inside: cells.every((c) => {
        const r = c.getBoundingClientRect();
        return r.left >= panel.left && r.right <= panel.right;
      }),
      sideways: rows.scrollWidth > rows.clientWidth,
      drawn: section.querySelectorAll('[role="option"]').length,
    };
  });
}

describe("the lists of what a process holds", () => {
  test.each([800, 1600])("at %i px each list fits its panel, in both themes", async (width) => {
    const opened = await open();
    const { page } = opened;
    await page.setViewportSize({ width, height: width === 800 ? 600 : 900 });
    await opened.emit(makeSample({ all_processes: LIST }));
    await page.click("nav >> text=Processes");
    await page.locator("tbody tr.process-row", { hasText: "devserver" }).click();
    await page.keyboard.press("Enter");
    for (const [id, heading] of [
      ["files", "Open files"],
      ["connections", "Connections"],
      ["maps", "Memory maps"],
    ]) {
      const section = page.locator(`[data-testid="holdings-${id}"]`);
      await section.locator("button[aria-expanded]", { hasText: heading }).click();
      await section.locator('[role="option"]').first().waitFor();
      const layout = await layoutOf(page, id);
      expect(layout.inside).toBe(true);
      expect(layout.sideways).toBe(false);
      // Four hundred files, of which those in view are drawn.
      if (id === "files") {
        expect(layout.drawn).toBeLessThan(40);
        await expect
          .poll(() => section.locator("[data-deleted] >> text=deleted").isVisible())
          .toBe(true);
      }
      await section.scrollIntoViewIfNeeded();
      for (const dark of [true, false]) {
        await setTheme(page, dark);
        await screenshot(page, `holdings-${id}-${width}-${dark ? "dark" : "light"}`);
      }
      await section.locator("button[aria-expanded]").click(); // closed again for the next
    }
  });
});
