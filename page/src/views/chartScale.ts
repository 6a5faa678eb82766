// The history chart's value scale, kept apart from drawing so that it can be checked on its own.

const TICK_COUNT = 4;

/** Top of the scale: the largest value plus 5, so a flat line never sits on the top edge. */
export function scaleTop(values: readonly number[]): number {
  let max = -Infinity;
  for (const v of values) if (v > max) max = v;
  return max + 5;
}

/**
 * Ticks for a scale from 0 to `top`: a round step of about top / 3, ticks at its multiples below
 * `top`, then `top` itself. The step is rounded up to a multiple of 0.1 of its decade when the
 * step is below 10, of 0.05 otherwise, which always leaves a whole number.
 */
export function tickValues(top: number): number[] {
  if (!Number.isFinite(top) || top <= 0) return [];
  const estimate = top / (TICK_COUNT - 1);
  const digits = Math.floor(Math.log10(estimate)) + 1;
  // Counted in whole units of the rounding grain, so 35 / 5 stays 7 and does not creep to 8.
  const grain = digits === 1 ? Math.pow(10, digits) / 10 : Math.pow(10, digits) / 20;
  const step = Math.ceil(estimate / grain - 1e-9) * grain;
  const ticks: number[] = [];
  for (let k = 0; k * step < top; k++) ticks.push(k * step);
  ticks.push(top);
  return ticks;
}

/**
 * Which tick labels to show: working down from the top label, which always stays, a label closer
 * than `minGap` pixels to the last one kept above it is dropped.
 */
export function visibleTicks(
  ticks: readonly number[],
  y: (v: number) => number,
  minGap = 5,
): number[] {
  const kept: number[] = [];
  let lastY = -Infinity;
  for (let i = ticks.length - 1; i >= 0; i--) {
    const pos = y(ticks[i]);
    if (kept.length === 0 || pos - lastY >= minGap) {
      kept.push(ticks[i]);
      lastY = pos;
    }
  }
  return kept.reverse();
}

/** An element id made from free text: characters that a url(#...) reference cannot carry are escaped. */
export function safeId(prefix: string, text: string): string {
  return prefix + text.replace(/[^A-Za-z0-9_-]/g, (ch) => `_${ch.codePointAt(0)!.toString(16)}`);
}

/**
 * A tick's label: its plain value, unrounded. Only the noise of binary addition is trimmed, so a
 * top of 23.456789 + 5 reads 28.456789 and not 28.456789000000001.
 */
export function tickLabel(value: number): string {
  return String(Number(value.toPrecision(12)));
}
