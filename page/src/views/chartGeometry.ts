// Where a chart draws: the plot's box, the paths of its series from its scale and placement, and
// which points the pointer is over.
import { area, curveMonotoneX, line } from "d3-shape";
import type { HistoryPoint } from "../metrics";
import { indexAt, nearestSlot, type Placement } from "./chartPlacement";
import { visibleTicks, type ValueScale } from "./chartScale";

export const MARGIN = 10;
/** The value axis's least width; a wider label widens it. */
export const AXIS_WIDTH = 35;
/** Between a tick label's end and the plot. */
export const LABEL_GAP = 6;
/** The time labels' row under a two-minute plot. */
export const TIME_AXIS_HEIGHT = 16;
export const FONT = "Segoe UI, system-ui, sans-serif";
export const TICK_FONT_PX = 11;

export interface PlotSeries {
  points: HistoryPoint[];
  color: string;
  /** Names the series in the tooltip. */
  label: string;
  gradientId: string;
}

export interface PlotBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

let context: CanvasRenderingContext2D | null | undefined;

/** The drawn width of a tick label in the ticks' font; 0 where nothing can measure text. */
export function labelWidth(text: string): number {
  if (context === undefined) {
    try {
      context = document.createElement("canvas").getContext("2d");
    } catch {
      context = null;
    }
    if (context) context.font = `${TICK_FONT_PX}px ${FONT}`;
  }
  const width = context?.measureText(text).width;
  return typeof width === "number" && Number.isFinite(width) ? width : 0;
}

/** The value axis's width: the widest label, whole, beside the gap, and never below 35px. */
export function axisWidth(labels: readonly string[], measure = labelWidth): number {
  let widest = 0;
  for (const text of labels) widest = Math.max(widest, measure(text));
  return Math.max(AXIS_WIDTH, Math.ceil(widest) + LABEL_GAP + 1);
}

export function plotBox(width: number, height: number, axis: number, timeAxis: boolean): PlotBox {
  const left = MARGIN + axis;
  const top = MARGIN;
  const bottom = height - MARGIN - (timeAxis ? TIME_AXIS_HEIGHT : 0);
  return { left, top, right: Math.max(left, width - MARGIN), bottom: Math.max(top, bottom) };
}

export interface Geometry {
  x: (slot: number) => number;
  y: (value: number) => number;
  /** The ticks whose labels and grid lines are drawn. */
  ticks: number[];
  paths: { line: string; area: string }[];
}

export function geometry(
  box: PlotBox,
  scale: ValueScale,
  placement: Placement,
  series: readonly HistoryPoint[][],
): Geometry {
  const width = box.right - box.left;
  const height = box.bottom - box.top;
  const { slots } = placement;
  const x = (slot: number) =>
    slots <= 1 ? box.left + width / 2 : box.left + (slot * width) / (slots - 1);
  const y = (v: number) => box.bottom - (v / scale.top) * height;
  const paths = series.map((points) => {
    const at = (_: HistoryPoint, i: number) => x(placement.slotOf(i, points.length));
    const linePath = line<HistoryPoint>()
      .x(at)
      .y((p) => y(p.value))
      .curve(curveMonotoneX)(points);
    const areaPath = area<HistoryPoint>()
      .x(at)
      .y0(y(0))
      .y1((p) => y(p.value))
      .curve(curveMonotoneX)(points);
    return { line: linePath ?? "", area: areaPath ?? "" };
  });
  return { x, y, ticks: visibleTicks(scale.ticks, y), paths };
}

export interface Hovered {
  slot: number;
  points: { series: PlotSeries; point: HistoryPoint }[];
}

/** The point of each series at the slot nearest the pointer, read from the series as drawn now. */
export function hoveredAt(
  series: PlotSeries[],
  placement: Placement,
  box: PlotBox,
  pointerX: number,
): Hovered | null {
  const fraction = box.right > box.left ? (pointerX - box.left) / (box.right - box.left) : 0;
  const lengths = series.map((s) => s.points.length);
  const slot = nearestSlot(placement, lengths, fraction);
  if (slot === null) return null;
  const points = series.flatMap((s) => {
    const i = indexAt(placement, s.points.length, slot);
    return i === null ? [] : [{ series: s, point: s.points[i] }];
  });
  return { slot, points };
}
