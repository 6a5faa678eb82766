// The drawing of a chart: value axis, grid, series, an optional time axis, and the hovered
// point's cursor and tooltip. What is drawn where is decided by its scale and placement.
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { useResetWhenHidden } from "../visibility";
import type { HistoryPoint } from "../metrics";
import type { ChartPalette } from "./chartPalette";
import { indexAt, nearestSlot, type Placement } from "./chartPlacement";
import type { ValueScale } from "./chartScale";
import {
  axisWidth,
  FONT,
  geometry,
  LABEL_GAP,
  plotBox,
  TICK_FONT_PX,
  TIME_AXIS_HEIGHT,
  type Geometry,
  type PlotBox,
} from "./chartGeometry";
import { ChartTooltip } from "./ChartTooltip";

export interface PlotSeries {
  points: HistoryPoint[];
  color: string;
  /** Names the series in the tooltip. */
  label: string;
  gradientId: string;
}

export interface ChartPlotProps {
  series: PlotSeries[];
  /** Null while there is nothing to draw: an empty plot. */
  scale: ValueScale | null;
  placement: Placement;
  timeLabels?: readonly { slot: number; text: string }[];
  tipText: (series: PlotSeries, point: HistoryPoint) => string;
  palette: ChartPalette;
  /** What the chart shows, for those who do not see it. */
  description: string;
}

function useBoxSize(ref: { current: HTMLElement | null }): { width: number; height: number } {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const width = el.clientWidth;
      const height = el.clientHeight;
      // A view kept hidden measures 0 by 0: the chart keeps its drawing for when it is shown.
      if (width === 0 && height === 0) return;
      setSize((old) => (old.width === width && old.height === height ? old : { width, height }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return size;
}

function ValueAxis(props: { g: Geometry; box: PlotBox; scale: ValueScale; palette: ChartPalette }) {
  const { g, box, scale, palette } = props;
  return (
    <>
      <g data-role="grid">
        {g.ticks.map((t) => (
          <line
            key={t}
            x1={box.left}
            x2={box.right}
            y1={g.y(t)}
            y2={g.y(t)}
            stroke={palette.grid}
            stroke-opacity={0.4}
            stroke-dasharray="2 2"
          />
        ))}
      </g>
      <g
        data-role="y-ticks"
        font-size={TICK_FONT_PX}
        font-family={FONT}
        fill={palette.textSecondary}
        text-anchor="end"
      >
        {g.ticks.map((t) => (
          <text key={t} x={box.left - LABEL_GAP} y={g.y(t)} dy="0.32em">
            {scale.label(t)}
          </text>
        ))}
      </g>
    </>
  );
}

function TimeAxis(props: {
  g: Geometry;
  box: PlotBox;
  labels: readonly { slot: number; text: string }[];
  palette: ChartPalette;
}) {
  const { g, box, labels, palette } = props;
  const last = labels.length - 1;
  return (
    <g data-role="x-ticks" font-size={TICK_FONT_PX} font-family={FONT} fill={palette.textSecondary}>
      {labels.map((l, i) => (
        <text
          key={l.text}
          x={g.x(l.slot)}
          y={box.bottom + TIME_AXIS_HEIGHT - 2}
          text-anchor={i === 0 ? "start" : i === last ? "end" : "middle"}
        >
          {l.text}
        </text>
      ))}
    </g>
  );
}

function Gradient(props: { s: PlotSeries; box: PlotBox }) {
  const { s, box } = props;
  return (
    <linearGradient
      id={s.gradientId}
      gradientUnits="userSpaceOnUse"
      x1="0"
      y1={box.top}
      x2="0"
      y2={box.bottom}
    >
      <stop offset="5%" stop-color={s.color} stop-opacity={0.6} />
      <stop offset="95%" stop-color={s.color} stop-opacity={0.1} />
    </linearGradient>
  );
}

function SeriesShapes(props: { series: PlotSeries[]; g: Geometry }) {
  return (
    <>
      {props.series.map((s, i) => (
        <g key={s.gradientId}>
          <path
            data-role="area"
            d={props.g.paths[i].area}
            fill={`url(#${s.gradientId})`}
            fill-opacity={1}
            stroke="none"
          />
          <path
            data-role="line"
            d={props.g.paths[i].line}
            fill="none"
            stroke={s.color}
            stroke-width={2.5}
          />
        </g>
      ))}
    </>
  );
}

interface Hovered {
  slot: number;
  points: { series: PlotSeries; point: HistoryPoint }[];
}

/** The point of each series at the slot nearest the pointer, read from the series as drawn now. */
function hoveredAt(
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

function Cursor(props: { hovered: Hovered; g: Geometry; box: PlotBox }) {
  const { hovered, g, box } = props;
  const x = g.x(hovered.slot);
  return (
    <g data-role="cursor" pointer-events="none">
      <line x1={x} x2={x} y1={box.top} y2={box.bottom} stroke="#ccc" />
      {hovered.points.map(({ series: s, point }) => (
        <circle
          key={s.gradientId}
          cx={x}
          cy={g.y(point.value)}
          r={4}
          fill={s.color}
          stroke="#fff"
          stroke-width={2}
        />
      ))}
    </g>
  );
}

/** What the drawing holds: gradients, then (when there is something to draw) axes, series, cursor. */
function Drawing(
  props: ChartPlotProps & { box: PlotBox; g: Geometry | null; hovered: Hovered | null },
) {
  const { series, scale, palette, timeLabels, box, g, hovered } = props;
  return (
    <>
      <defs>
        {series.map((s) => (
          <Gradient key={s.gradientId} s={s} box={box} />
        ))}
      </defs>
      {g && scale && (
        <>
          <ValueAxis g={g} box={box} scale={scale} palette={palette} />
          {timeLabels && <TimeAxis g={g} box={box} labels={timeLabels} palette={palette} />}
          <SeriesShapes series={series} g={g} />
          {hovered && <Cursor hovered={hovered} g={g} box={box} />}
        </>
      )}
    </>
  );
}

export function ChartPlot(props: ChartPlotProps) {
  const { series, scale, placement, palette, timeLabels } = props;
  const boxRef = useRef<HTMLDivElement>(null);
  const { width, height } = useBoxSize(boxRef);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  // Hidden, the pointer cannot leave the chart; shown again, it shows no tooltip until it moves.
  useResetWhenHidden(() => setPointer(null));
  // Wide enough for the widest label, measured once per scale rather than at each pointer move.
  const axis = useMemo(() => axisWidth(scale?.ticks.map(scale.label) ?? []), [scale]);
  const box = plotBox(width, height, axis, timeLabels !== undefined);
  const { left, top, right, bottom } = box;
  // A pointer's move redraws the cursor alone: the paths stay as they were.
  const g = useMemo(
    () =>
      scale && bottom > top
        ? geometry(
            { left, top, right, bottom },
            scale,
            placement,
            series.map((s) => s.points),
          )
        : null,
    [left, top, right, bottom, scale, placement, series],
  );
  // Worked out from the series of this drawing, so a new sample never leaves an old figure up.
  const hovered = pointer && g ? hoveredAt(series, placement, box, pointer.x) : null;

  const onPointerMove = (e: PointerEvent) => {
    const rect = (e.currentTarget as SVGElement).getBoundingClientRect();
    const x = e.clientX - rect.left;
    const y = e.clientY - rect.top;
    const inside = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
    setPointer(inside ? { x, y } : null);
  };

  return (
    <div
      ref={boxRef}
      class="relative min-h-0 flex-1"
      role="img"
      aria-label={props.description}
      data-testid="chart-plot"
    >
      {width > 0 && height > 0 && (
        <svg
          width={width}
          height={height}
          class="absolute inset-0 overflow-visible"
          onPointerMove={onPointerMove}
          onPointerLeave={() => setPointer(null)}
        >
          <Drawing {...props} box={box} g={g} hovered={hovered} />
        </svg>
      )}
      {hovered && pointer && hovered.points.length > 0 && (
        <ChartTooltip
          pointer={pointer}
          width={width}
          height={height}
          palette={palette}
          lines={hovered.points.map(({ series: s, point }) => ({
            key: s.gradientId,
            text: props.tipText(s, point),
            color: s.color,
          }))}
        />
      )}
    </div>
  );
}
