import { describe, expect, test } from "vitest";
import { fireEvent, render, screen } from "@testing-library/preact";
import { ProcessesView } from "../../src/views/ProcessesView";
import { formatBytes } from "../../src/format";
import { proc } from "../support/samples";

const search = () => screen.getByPlaceholderText("Find a process...") as HTMLInputElement;
const type = (text: string) => fireEvent.input(search(), { target: { value: text } });
const clearButton = () => screen.queryByRole("button", { name: "Clear the search" });
const bodyRows = () => Array.from(document.querySelectorAll("tbody tr"));
const names = () => bodyRows().map((r) => r.querySelector("td span[title]")?.getAttribute("title"));
const summary = () =>
  ["cpu", "memory", "processes"].map((k) => screen.getByTestId(`summary-${k}`).textContent);

describe("before the first sample", () => {
  test("zeros, a header and one blank row, which reads No processes found once anything is typed", () => {
    render(<ProcessesView processes={[]} formatBytes={formatBytes} />);
    expect(summary()).toEqual(["0%", "0 B", "0"]);
    // The six columns, then the owner, the pid, the state as a word and the row's buttons.
    expect(Array.from(document.querySelectorAll("thead th")).map((th) => th.textContent)).toEqual([
      "Name",
      "Status",
      "CPU",
      "Memory",
      "Disk",
      "Network",
      "User",
      "PID",
      "State",
      "Actions",
    ]);
    expect(bodyRows()).toHaveLength(1);
    expect(screen.getByTestId("empty-row").textContent).toBe("");
    type("x");
    expect(screen.getByTestId("empty-row").textContent).toBe("No processes found");
  });

  test("a query of spaces shows the clear button and, with no processes, No processes found", () => {
    render(<ProcessesView processes={[]} formatBytes={formatBytes} />);
    expect(clearButton()).toBeNull();
    type("  ");
    expect(clearButton()).toBeTruthy();
    expect(screen.getByTestId("empty-row").textContent).toBe("No processes found");
    fireEvent.click(clearButton()!);
    expect(search().value).toBe("");
    expect(clearButton()).toBeNull();
    expect(screen.getByTestId("empty-row").textContent).toBe("");
  });
});

describe("with processes", () => {
  const list = [
    proc(1, "init", 0.4, 8 * 1048576),
    proc(2, "browser", 50.4, 900 * 1048576),
    proc(3, "", 10, 1024),
    proc(4, "compiler", 10.3, 300 * 1048576),
  ];

  test("rows start sorted by processor share, highest first, coloured by load", () => {
    render(<ProcessesView processes={list} formatBytes={formatBytes} />);
    expect(names()).toEqual(["browser", "compiler", "", "init"]);
    const cpuCells = bodyRows().map((r) => r.querySelectorAll("td")[2]);
    expect(cpuCells.map((c) => c.textContent)).toEqual(["50%", "10%", "10%", "0%"]);
    expect(cpuCells.map((c) => c.className.match(/text-hv-[a-z-]+/)![0])).toEqual([
      "text-hv-error",
      "text-hv-warning",
      "text-hv-text-secondary",
      "text-hv-text-secondary",
    ]);
    const first = bodyRows()[0].querySelectorAll("td");
    expect(Array.from(first).map((c) => c.textContent)).toEqual([
      "Bbrowser",
      "",
      "50%",
      "900 MB",
      "--",
      "--",
      "", // no owner in this sample
      "2",
      "", // no state in this sample
      "", // buttons only on the selected and the hovered row
    ]);
  });

  test("header clicks: CPU flips to ascending, Memory starts descending, Name descending then ascending", () => {
    render(<ProcessesView processes={list} formatBytes={formatBytes} />);
    const header = (name: string) => screen.getByRole("button", { name });
    fireEvent.click(header("CPU"));
    expect(names()).toEqual(["init", "", "compiler", "browser"]);
    expect(header("CPU").querySelector('[data-mark="asc"]')).toBeTruthy();
    fireEvent.click(header("Memory"));
    expect(names()).toEqual(["browser", "compiler", "init", ""]);
    expect(header("CPU").querySelector("[data-mark]")).toBeNull();
    fireEvent.click(header("Name"));
    expect(names()).toEqual(["init", "compiler", "browser", ""]);
    fireEvent.click(header("Name"));
    expect(names()).toEqual(["", "browser", "compiler", "init"]);
  });

  test("the summary describes the whole sample while a query hides rows; its CPU is the sample's load, rounded as the footer rounds it", () => {
    render(<ProcessesView processes={list} cpuUsage={46.5} formatBytes={formatBytes} />);
    const before = summary();
    // Not the mean share of the four processes (18%).
    expect(before).toEqual(["47%", formatBytes(1208 * 1048576 + 1024), "4"]);
    type("4");
    expect(names()).toEqual(["compiler"]);
    expect(summary()).toEqual(before);
  });

  test("an empty name gets an empty badge and cell; a name keeps its full text as its tooltip", () => {
    const long = "a-process-with-a-name-far-longer-than-two-hundred-pixels-of-table-cell";
    render(<ProcessesView processes={[proc(9, ""), proc(8, long)]} formatBytes={formatBytes} />);
    const [empty, named] = bodyRows().map((r) => r.querySelectorAll("td")[0]);
    expect(empty.textContent).toBe("");
    expect(named.querySelector("span[title]")!.getAttribute("title")).toBe(long);
    expect(named.querySelector("span[title]")!.className).toContain("truncate");
  });

  test("a share the sampler wrote as null reads 0% and sorts as 0", () => {
    const odd = [
      proc(1, "a", 5, 10),
      { ...proc(2, "b", 0, 20), cpu: null as unknown as number },
      proc(3, "c", 1, 30),
    ];
    render(<ProcessesView processes={odd} formatBytes={formatBytes} />);
    expect(names()).toEqual(["a", "c", "b"]);
    expect(bodyRows()[2].querySelectorAll("td")[2].textContent).toBe("0%");
    expect(summary()).toEqual(["0%", "60 B", "3"]);
  });

  test("a new sample is filtered and sorted with the user's current query and order", () => {
    const view = render(<ProcessesView processes={list} formatBytes={formatBytes} />);
    type("er");
    fireEvent.click(screen.getByRole("button", { name: "Memory" }));
    view.rerender(
      <ProcessesView
        processes={[proc(2, "browser", 1, 10), proc(4, "compiler", 1, 20), proc(5, "server", 1, 5)]}
        formatBytes={formatBytes}
      />,
    );
    expect(names()).toEqual(["compiler", "browser", "server"]);
  });
});
