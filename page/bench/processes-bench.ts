// How long the page takes to take in one sample and redraw the Processes view: from the bridge
// event's dispatch until the DOM is updated and laid out, measured in headless chromium. Prints
// the median over 50 samples (after 10 to warm up) of the list at 300, 1000 and 3000 processes,
// with the cost at 3000 as a ratio to the cost at 300 (only the rows in view are drawn, so it must
// grow less than the list), then of the tree at 1000, as a ratio to the list's. Not a test.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { build } from "vite";
import { launchBrowser, openPage, pageDist } from "../tests/browser/harness";
import { makeSample, manyProcesses } from "../tests/support/samples";

const COUNTS = [300, 1000, 3000];
/** The count that the single-count goals are set at. */
const PROCESSES = 1000;
/** Ten times the processes may cost at most this many times as much. */
const GROWTH_GOAL_RATIO = 3;
const WARMUP = 10;
const MEASURED = 50;
const GOAL_MS = 8;
/** The tree may cost this many times the list's redraw. */
const TREE_GOAL_RATIO = 1.5;

async function main() {
  // Built here only when no build was named: a named one that is missing is a mistake to report.
  if (!process.env.HALVIX_PAGE_DIST && !existsSync(join(pageDist, "index.html"))) {
    await build({
      root: join(import.meta.dirname, ".."),
      logLevel: "warn",
      build: { outDir: pageDist },
    });
  }
  const browser = await launchBrowser();
  try {
    const { page, emit, errors } = await openPage(browser, {});
    await page.waitForFunction(() => (window as any).__fakeBridge.listenerCount() === 3);
    await emit(makeSample({ all_processes: manyProcesses(COUNTS[0], 0) }));
    await page.click("nav >> text=Processes");
    // Every process has its place in the body, though only the rows in view are in the document.
    const bodyHeight = (n: number) =>
      page.waitForFunction(
        (h) => document.querySelector("tbody")!.getBoundingClientRect().height === h,
        n * 41,
      );
    await bodyHeight(COUNTS[0]);

    // Each sample is written to JSON text beforehand, as the shell hands it over, so that only
    // the page's own work is timed: parsing, intake, filter and sort, the redraw and its layout.
    const samples = (count: number) =>
      Array.from({ length: WARMUP + MEASURED }, (_, i) => {
        const payload = makeSample({
          cpu_usage: 10 + (i % 7),
          all_processes: manyProcesses(count, i + 1),
        });
        return JSON.stringify({ handler: 1, event: { event: "metrics-update", id: 1, payload } });
      });
    const handler = await page.evaluate(
      () =>
        (window as any).__fakeBridge.requests.find((r: any) => r.cmd === "plugin:event|listen").args
          .handler,
    );
    const measure = (details: string[]): Promise<number[]> =>
      page.evaluate(
        async ({ details, handler, warmup }) => {
          const nextTask = () =>
            new Promise<void>((resolve) => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve();
              channel.port2.postMessage(0);
            });
          const settle = () =>
            new Promise<void>((resolve) => requestAnimationFrame(() => nextTask().then(resolve)));
          const out: number[] = [];
          for (let i = 0; i < details.length; i++) {
            const detail = details[i].replace('"handler":1', `"handler":${handler}`);
            await settle();
            const start = performance.now();
            window.dispatchEvent(new CustomEvent("halvix-ipc-event", { detail }));
            // The redraw is committed in a microtask; the next task sees it done, then layout is forced.
            await nextTask();
            void document.body.offsetHeight;
            const elapsed = performance.now() - start;
            if (i >= warmup) out.push(elapsed);
          }
          return out;
        },
        { details, handler, warmup: WARMUP },
      );
    const report = async (label: string, count: number) => {
      const times = await measure(samples(count));
      await bodyHeight(count);
      if ((await page.locator("tbody tr").count()) === 0) throw new Error("no rows drawn");
      if (errors.length) throw new Error(`page errors: ${errors.join("; ")}`);
      times.sort((a, b) => a - b);
      const at = (q: number) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
      const median = (times[(times.length - 1) >> 1] + times[times.length >> 1]) / 2;
      console.log(
        `processes view (${label}), ${count} processes, one sample in and redrawn (n=${times.length}):`,
      );
      console.log(
        `  median ${median.toFixed(2)} ms  min ${times[0].toFixed(2)} ms  p90 ${at(0.9).toFixed(2)} ms  max ${times[times.length - 1].toFixed(2)} ms`,
      );
      return median;
    };

    // One pass unmeasured at the largest count first, so that the first count measured does not
    // also pay the engine's warming up and look dearer than it is, flattering the ratio.
    await measure(samples(COUNTS[COUNTS.length - 1]));
    const lists = new Map<number, number>();
    for (const count of COUNTS) lists.set(count, await report("list", count));
    const low = COUNTS[0];
    const high = COUNTS[COUNTS.length - 1];
    const growth = lists.get(high)! / lists.get(low)!;
    console.log(
      `  list at ${high} / at ${low}: ${growth.toFixed(2)} (goal <= ${GROWTH_GOAL_RATIO}: ${growth <= GROWTH_GOAL_RATIO ? "met" : "NOT met"})`,
    );
    const flat = lists.get(PROCESSES)!;
    console.log(
      `  goal < ${GOAL_MS} ms: median is ${(flat / GOAL_MS).toFixed(2)} of the goal (${flat < GOAL_MS ? "met" : "NOT met"})`,
    );
    await page.click("[data-testid=tree-toggle]");
    await page.waitForFunction(() => document.querySelector("tbody tr[aria-expanded]") !== null);
    const tree = await report("tree", PROCESSES);
    const ratio = tree / flat;
    console.log(
      `  tree / list: ${ratio.toFixed(2)} (goal <= ${TREE_GOAL_RATIO}: ${ratio <= TREE_GOAL_RATIO ? "met" : "NOT met"})`,
    );
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
