// The gauges' sweeps, stepped together on one timer. The web view renders in software and pays
// for each drawn frame whatever changed in it: two arcs stepping on timers of their own would
// draw twice the frames. A hidden page runs no sweep: each one jumps to its end.
import { pageVisibility } from "../visibility";

export const SWEEP_MS = 500;
// A CSS transition draws 30 frames per change, these steps draw 10, and the eye sees the same sweep.
export const STEP_MS = 50;

/** cubic-bezier(0.4, 0, 0.2, 1), the page's standard transition curve: progress at time t. */
export function standardEase(t: number): number {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const bx = (s: number) => 3 * (1 - s) * (1 - s) * s * 0.4 + 3 * (1 - s) * s * s * 0.2 + s * s * s;
  const by = (s: number) => 3 * (1 - s) * s * s + s * s * s;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (bx(mid) < t) lo = mid;
    else hi = mid;
  }
  return by((lo + hi) / 2);
}

// Values are pixels of arc: a step that would move the drawn arc by less than this is not drawn;
// the last step always is. Those are the curve's slow tail, which the eye hardly tells apart from
// the step before, and each is a whole frame for the web view and the window: a change of a few
// points then draws three or four frames instead of six to eight, a full sweep still ten.
export const MIN_STEP_PX = 2.5;

interface Sweep {
  from: number;
  to: number;
  start: number;
  drawn: number;
  draw: (value: number) => void;
}

const running = new Set<Sweep>();
let timer: ReturnType<typeof setInterval> | null = null;
let timerStart = 0;
let ticked = false;

function stop() {
  if (timer !== null) clearInterval(timer);
  timer = null;
}

function step() {
  ticked = true;
  const now = performance.now();
  for (const sweep of running) {
    const t = Math.min(1, (now - sweep.start) / SWEEP_MS);
    const value = sweep.from + (sweep.to - sweep.from) * standardEase(t);
    if (t >= 1 || Math.abs(value - sweep.drawn) >= MIN_STEP_PX) {
      sweep.draw(value);
      sweep.drawn = value;
    }
    if (t >= 1) running.delete(sweep);
  }
  if (running.size === 0) stop();
}

pageVisibility.watch((shown) => {
  if (shown) return;
  for (const sweep of running) sweep.draw(sweep.to);
  running.clear();
  stop();
});

/**
 * Moves a drawn value from `from` to `to` over 500 ms along the standard curve, calling `draw` at
 * each step; returns the function that cancels it where it is. Sweeps begun in the same task
 * share their start, so their steps and their ends fall on the same frames.
 */
export function sweep(from: number, to: number, draw: (value: number) => void): () => void {
  if (!pageVisibility.shown()) {
    draw(to);
    return () => {};
  }
  if (timer === null) {
    timerStart = performance.now();
    ticked = false;
    timer = setInterval(step, STEP_MS);
  }
  const entry: Sweep = {
    from,
    to,
    start: ticked ? performance.now() : timerStart,
    drawn: from,
    draw,
  };
  running.add(entry);
  return () => {
    running.delete(entry);
    if (running.size === 0) stop();
  };
}
