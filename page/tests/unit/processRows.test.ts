import { describe, expect, test } from "vitest";
import { ProcessRows } from "../../src/views/processRows";
import { ROW_HEIGHT } from "../../src/views/processRow";
import { DISK_UNKNOWN_TITLE, NETWORK_TITLE } from "../../src/views/processCells";
import { formatBytes } from "../../src/format";
import { proc } from "../support/samples";

const trs = (body: HTMLElement) => Array.from(body.querySelectorAll("tr"));
const cells = (tr: Element) => Array.from(tr.querySelectorAll("td"));

function setup(viewHeight: number) {
  const scroller = document.createElement("div");
  const table = document.createElement("table");
  const body = document.createElement("tbody");
  table.appendChild(body);
  scroller.appendChild(table);
  document.body.appendChild(scroller);
  let scrollTop = 0;
  Object.defineProperty(scroller, "clientHeight", { get: () => viewHeight });
  Object.defineProperty(scroller, "scrollTop", { get: () => scrollTop });
  const rows = new ProcessRows(body, scroller);
  const scroll = (top: number) => {
    scrollTop = top;
    rows.measure();
    rows.draw();
  };
  const shown = () => trs(body).map((tr) => cells(tr)[0].textContent);
  return { body, rows, scroll, shown };
}

const list = Array.from({ length: 100 }, (_, i) => proc(i + 1, `p${i}`, i, i * 1024));
const names = (from: number, to: number) =>
  list.slice(from, to).map((p) => `${p.name[0].toUpperCase()}${p.name}`);

describe("the body draws only the rows in and near the view", () => {
  test("rows for the view plus eight on each side, with the rest of the height as padding", () => {
    const { body, rows, scroll, shown } = setup(10 * ROW_HEIGHT);
    rows.update(list, formatBytes, "");
    expect(shown()).toEqual(names(0, 18));
    expect(body.style.paddingTop).toBe("0px");
    expect(body.style.paddingBottom).toBe(`${82 * ROW_HEIGHT}px`);

    scroll(50 * ROW_HEIGHT + 7);
    expect(shown()).toEqual(names(42, 69));
    expect(trs(body)[0].getAttribute("aria-rowindex")).toBe("44");
    expect(body.style.paddingTop).toBe(`${42 * ROW_HEIGHT}px`);
    expect(body.style.paddingBottom).toBe(`${31 * ROW_HEIGHT}px`);

    scroll(95 * ROW_HEIGHT);
    expect(shown()).toEqual(names(87, 100));
    expect(body.style.paddingBottom).toBe("0px");
  });

  test("rows stay in the document and show the processes now at their places", () => {
    const { body, rows, shown } = setup(3 * ROW_HEIGHT);
    rows.update(list.slice(0, 5), formatBytes, "");
    const before = trs(body);
    const reordered = [list[4], list[0], list[3], list[1], list[2]];
    rows.update(reordered, formatBytes, "");
    expect(trs(body)).toEqual(before);
    expect(shown()).toEqual(reordered.map((p) => `P${p.name}`));
    const [, , cpu, memory, disk, network] = cells(trs(body)[0]).map((c) => c.textContent);
    expect([cpu, memory, disk, network]).toEqual(["4%", "4 KB", "--", "--"]);
    expect(trs(body)[0].querySelector("[title]")!.getAttribute("title")).toBe("p4");
  });

  test("a shorter list drops rows; an empty one shows the single row with its text", () => {
    const { body, rows, shown } = setup(5 * ROW_HEIGHT);
    rows.update(list.slice(0, 3), formatBytes, "");
    rows.update([list[7]], formatBytes, "");
    expect(shown()).toEqual(["Pp7"]);
    rows.update([], formatBytes, "No processes found");
    expect(trs(body)).toHaveLength(1);
    expect(cells(trs(body)[0])[0].colSpan).toBe(10); // across every column
    expect(trs(body)[0].textContent).toBe("No processes found");
    rows.update([], formatBytes, "");
    expect(trs(body)[0].textContent).toBe("");
    rows.update(list.slice(0, 2), formatBytes, "");
    expect(shown()).toEqual(["Pp0", "Pp1"]);
  });

  test("the same pid twice and an empty name are drawn as they come", () => {
    const { rows, shown, body } = setup(5 * ROW_HEIGHT);
    rows.update([proc(7, "a"), proc(7, "a"), proc(8, "")], formatBytes, "");
    expect(shown()).toEqual(["Aa", "Aa", ""]);
    expect(trs(body)[2].querySelector("[title]")!.getAttribute("title")).toBe("");
  });
});

describe("disk, network and status cells", () => {
  const row = (body: HTMLElement) => cells(trs(body)[0]);
  const statusOf = (body: HTMLElement) => {
    const ring = row(body)[1].firstElementChild as HTMLElement;
    return {
      title: ring.title,
      ring: ring.className.match(/bg-hv-[a-z]+\/10/)![0],
      dot: (ring.firstElementChild as HTMLElement).className.match(/bg-hv-[a-z]+/)![0],
    };
  };

  test.each([
    [0, "0 B/s", ""],
    [1536, "1.5 KB/s", ""],
    [64 * 1048576, "64 MB/s", ""],
    [null, "--", DISK_UNKNOWN_TITLE],
    [undefined, "--", DISK_UNKNOWN_TITLE],
  ])("a disk rate of %s reads %s", (speed, text, title) => {
    const { body, rows } = setup(3 * ROW_HEIGHT);
    rows.update([{ ...proc(1, "a"), disk_speed: speed }], formatBytes, "");
    expect(row(body)[4].textContent).toBe(text);
    expect(row(body)[4].title).toBe(title);
  });

  test("a row that shows another process takes its disk figure and tooltip, both ways", () => {
    const { body, rows } = setup(3 * ROW_HEIGHT);
    rows.update([{ ...proc(1, "a"), disk_speed: null }], formatBytes, "");
    rows.update([{ ...proc(2, "b"), disk_speed: 2048 }], formatBytes, "");
    expect([row(body)[4].textContent, row(body)[4].title]).toEqual(["2 KB/s", ""]);
    rows.update([{ ...proc(1, "a"), disk_speed: null }], formatBytes, "");
    expect([row(body)[4].textContent, row(body)[4].title]).toEqual(["--", DISK_UNKNOWN_TITLE]);
  });

  test("the network cell says it is not measured instead of showing a rate", () => {
    const { body, rows } = setup(3 * ROW_HEIGHT);
    rows.update([proc(1, "a")], formatBytes, "");
    expect(row(body)[5].textContent).toBe("--");
    expect(row(body)[5].title).toBe(NETWORK_TITLE);
  });

  test.each([
    ["running", "Running", "success"],
    ["sleeping", "Sleeping", "success"],
    ["disk_wait", "Waiting for a device", "success"],
    ["idle", "Idle", "success"],
    ["stopped", "Stopped", "warning"],
    ["zombie", "Zombie: ended, not yet collected", "error"],
    [undefined, "", "success"],
    ["toString", "", "success"],
  ])("state %s: tooltip %s, %s colours", (state, title, colour) => {
    const { body, rows } = setup(3 * ROW_HEIGHT);
    // Another state first, so that the row really changes to this one.
    rows.update([{ ...proc(9, "x"), state: "zombie" }], formatBytes, "");
    rows.update([{ ...proc(1, "a"), state }], formatBytes, "");
    expect(statusOf(body)).toEqual({
      title,
      ring: `bg-hv-${colour}/10`,
      dot: `bg-hv-${colour}`,
    });
  });
});
