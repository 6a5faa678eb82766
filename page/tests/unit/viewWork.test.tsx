// Per sample, the page does only what the shown view draws: a hidden Processes view (kept in the
// document once visited) or a hidden page runs none of the list's sort, filter, tree build or
// summary. The spies pass every call through, so the views behave as they do for real.
import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { MonitorApp } from "../../src/MonitorApp";
import * as order from "../../src/views/processOrder";
import * as tree from "../../src/views/processTree";
import * as toolbar from "../../src/views/ProcessToolbar";
import { installFakeBridge, type FakeBridge } from "../support/fakeBridge";
import { makeSample, manyProcesses } from "../support/samples";
import { sized } from "../support/sized";
import { setDocumentHidden } from "../support/visibility";

vi.mock("../../src/views/processOrder", async (original) => {
  const real = await original<typeof import("../../src/views/processOrder")>();
  return { ...real, deriveRows: vi.fn(real.deriveRows) };
});
vi.mock("../../src/views/processTree", async (original) => {
  const real = await original<typeof import("../../src/views/processTree")>();
  return { ...real, buildTree: vi.fn(real.buildTree) };
});
vi.mock("../../src/views/ProcessToolbar", async (original) => {
  const real = await original<typeof import("../../src/views/ProcessToolbar")>();
  return { ...real, summarize: vi.fn(real.summarize) };
});

let fake: FakeBridge | null = null;
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
  setDocumentHidden(false);
});

const spies = [order.deriveRows, tree.buildTree, toolbar.summarize] as unknown as ReturnType<
  typeof vi.fn
>[];
/** How many times the list's work ran: sorts and filters, tree builds, summaries. */
const work = () => spies.reduce((sum, spy) => sum + spy.mock.calls.length, 0);

let step = 0;
async function emitSample() {
  step += 1;
  await act(() => {
    fake!.emit("metrics-update", makeSample({ all_processes: manyProcesses(200, step) }));
  });
}

const tab = (name: string) => screen.getByRole("button", { name });

describe("the list's work follows the shown view", () => {
  const hide: Record<string, () => void> = {
    "on the Dashboard": () => fireEvent.click(tab("Dashboard")),
    "on Resources": () => fireEvent.click(tab("Resources")),
    "the page hidden, on Processes": () => setDocumentHidden(true),
  };
  const show: Record<string, () => void> = {
    "on the Dashboard": () => fireEvent.click(tab("Processes")),
    "on Resources": () => fireEvent.click(tab("Processes")),
    "the page hidden, on Processes": () => setDocumentHidden(false),
  };
  test.each(
    Object.keys(hide).flatMap((where) => [
      [where, "list"],
      [where, "tree"],
    ]),
  )("%s, with the %s: no sort, filter, tree or summary per sample", async (where, form) => {
    await sized(async () => {
      fake = installFakeBridge(window);
      render(<MonitorApp />);
      await waitFor(() => expect(fake!.listenerCount()).toBe(3));
      await emitSample();
      fireEvent.click(tab("Processes"));
      if (form === "tree") fireEvent.click(screen.getByTestId("tree-toggle"));
      expect(screen.getByTestId("summary-processes").textContent).toBe("200");

      // Shown, every sample is sorted, built and summed up: the spies see the work.
      let before = work();
      await emitSample();
      expect(work()).toBeGreaterThan(before);
      if (form === "tree") expect(vi.mocked(tree.buildTree)).toHaveBeenCalled();

      await act(() => hide[where]());
      await act(() => new Promise((r) => setTimeout(r, 0)));
      before = work();
      for (let i = 0; i < 3; i++) await emitSample();
      expect(work()).toBe(before);

      // Shown again, the latest sample is drawn at once.
      await act(() => show[where]());
      await act(() => new Promise((r) => setTimeout(r, 0)));
      expect(work()).toBeGreaterThan(before);
    });
  });
});
