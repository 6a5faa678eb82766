// A chart's plot: measures its box, follows the pointer, and shows the drawing (ChartLayers.tsx)
// and the hovered point's tooltip. What is drawn where is decided by its scale and placement.
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { useResetWhenHidden } from "../visibility";
import type { HistoryPoint } from "../metrics";
import type { ChartPalette } from "./chartPalette";
import type { Placement } from "./chartPlacement";
import type { ValueScale } from "./chartScale";
import { axisWidth, geometry, hoveredAt, plotBox, type PlotSeries } from "./chartGeometry";
import { Drawing } from "./ChartLayers";
import { ChartTooltip } from "./ChartTooltip";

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
  /** Told the hovered points (one per series) at each move of the pointer over a point. */
  onPoints?: (points: HistoryPoint[]) => void;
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
    const at = inside && g && props.onPoints ? hoveredAt(series, placement, box, x) : null;
    if (at) props.onPoints!(at.points.map((p) => p.point));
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
