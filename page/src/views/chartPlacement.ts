// Where a chart's points sit along its width: in slots counted from the left edge, so that the
// drawing and the pointer's hover agree on which point is where.
import { HISTORY_LENGTH } from "../metrics";

export interface Placement {
  /** How many slots the plot's width holds: the first at the left edge, the last at the right. */
  slots: number;
  /** The slot of point `i` of a series of `length` points. */
  slotOf: (i: number, length: number) => number;
}

/**
 * The processor's and memory's charts: the longest series spread evenly over the width; a shorter
 * one (scrolling out) keeps its points at the right, where the newest are.
 */
export function evenPlacement(longest: number): Placement {
  return { slots: longest, slotOf: (i, length) => i + (longest - length) };
}

/**
 * A device's chart: two minutes, one slot a sample, now at the right edge. The newest point sits
 * `missedSamples` slots left of now (a device gone away ages while it scrolls out), each older one
 * a slot further left, so a new device's few points start at the right and fill leftwards.
 */
export function twoMinutePlacement(missedSamples: number): Placement {
  const last = HISTORY_LENGTH - 1;
  return { slots: HISTORY_LENGTH, slotOf: (i, length) => last - missedSamples - (length - 1 - i) };
}

/** The labels under a two-minute axis, at their slots. */
export const TWO_MINUTE_LABELS: readonly { slot: number; text: string }[] = [
  { slot: 0, text: "2 min" },
  { slot: HISTORY_LENGTH / 2 - 1, text: "1 min" },
  { slot: HISTORY_LENGTH - 1, text: "now" },
];

/**
 * The slot nearest to `fraction` (0 at the left edge, 1 at the right) that holds a point of one of
 * the series, given their lengths; null when none has a point.
 */
export function nearestSlot(
  placement: Placement,
  lengths: readonly number[],
  fraction: number,
): number | null {
  let lo = Infinity;
  let hi = -Infinity;
  for (const length of lengths) {
    if (length === 0) continue;
    lo = Math.min(lo, placement.slotOf(0, length));
    hi = Math.max(hi, placement.slotOf(length - 1, length));
  }
  if (lo > hi) return null;
  const wanted = placement.slots <= 1 ? 0 : Math.round(fraction * (placement.slots - 1));
  return Math.min(hi, Math.max(lo, wanted));
}

/** The index in a series of `length` points of the point at `slot`, or null where it has none. */
export function indexAt(placement: Placement, length: number, slot: number): number | null {
  if (length === 0) return null;
  const i = slot - placement.slotOf(0, length);
  return i >= 0 && i < length ? i : null;
}
