// The charts' value scales, kept apart from drawing so that they can be checked on their own.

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

/** A chart's value scale: 0 at the bottom to `top`, the tick values and how each one reads. */
export interface ValueScale {
  top: number;
  ticks: number[];
  label: (value: number) => string;
}

/** The processor's and memory's scale: the largest value plus 5, labels unrounded. */
export function historyScale(values: readonly number[]): ValueScale | null {
  if (values.length === 0) return null;
  const top = scaleTop(values);
  return { top, ticks: tickValues(top), label: tickLabel };
}

const RATE_UNITS = ["B/s", "KB/s", "MB/s", "GB/s"] as const;

/** The round step nearest above `raw`: 1, 2, 2.5 or 5 times a power of ten. */
export function roundStep(raw: number): number {
  const decade = Math.pow(10, Math.floor(Math.log10(raw)));
  const f = raw / decade;
  const factor = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
  return factor * decade;
}

/**
 * A rate chart's scale, in bytes per second: the unit (powers of 1024, as the figures beside the
 * chart are written) is the one that `largest` reads in, then round ticks of about a third of it.
 * The unit is chosen once for the whole chart, so every label reads in the same one.
 */
export function rateScale(largest: number): ValueScale & { unit: string } {
  const max = Number.isFinite(largest) && largest > 0 ? largest : 0;
  const index =
    max >= 1024 ? Math.min(RATE_UNITS.length - 1, Math.floor(Math.log(max) / Math.log(1024))) : 0;
  const per = Math.pow(1024, index);
  const unit = RATE_UNITS[index];
  // No fraction of a byte: a quiet device reads 0 to 3 B/s.
  const inUnit = index === 0 ? Math.max(max, 3) : max / per;
  const step = Math.max(index === 0 ? 1 : 0, roundStep(inUnit / 3));
  const steps = Math.max(1, Math.ceil(inUnit / step - 1e-9));
  const ticks = Array.from({ length: steps + 1 }, (_, k) => k * step * per);
  return { top: steps * step * per, ticks, unit, label: (v) => `${tickLabel(v / per)} ${unit}` };
}

/**
 * A reading's scale in its own unit (°C, RPM, V, W): from 0 to the first round step at or above
 * `largest`, in about three steps.
 */
export function measureScale(largest: number, unit: string): ValueScale {
  const max = Number.isFinite(largest) && largest > 0 ? largest : 1;
  const step = roundStep(max / 3);
  const steps = Math.max(1, Math.ceil(max / step - 1e-9));
  const ticks = Array.from({ length: steps + 1 }, (_, k) => Number((k * step).toPrecision(12)));
  return { top: ticks[steps], ticks, label: (v) => `${tickLabel(v)} ${unit}` };
}

/** A load's scale: always 0 to 100 %. */
export const PERCENT_SCALE: ValueScale = {
  top: 100,
  ticks: [0, 25, 50, 75, 100],
  label: (v) => `${v}%`,
};
