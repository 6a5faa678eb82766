import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { area, curveMonotoneX, line } from "d3-shape";
import { fixed } from "../format";
import { useResetWhenHidden } from "../visibility";
import type { HistoryPoint } from "../metrics";
import { safeId, scaleTop, tickLabel, tickValues, visibleTicks } from "./chartScale";

export interface ChartPalette {
  primary: string;
  secondary: string;
  grid: string;
  textSecondary: string;
  tooltipBg: string;
  tooltipBorder: string;
  tooltipText: string;
  tooltipShadow: string;
}

// The chart keeps its own colours instead of reading the page's variables.
export const CHART_PALETTES: Record<"light" | "dark", ChartPalette> = {
  light: {
    primary: "#212529",
    secondary: "#495057",
    grid: "#e9ecef",
    textSecondary: "#495057",
    tooltipBg: "#ffffff",
    tooltipBorder: "#dee2e6",
    tooltipText: "#212529",
    tooltipShadow: "0 2px 8px rgba(0, 0, 0, 0.1)",
  },
  dark: {
    primary: "#ffffff",
    secondary: "#c9d1d9",
    grid: "#30363d",
    textSecondary: "#c9d1d9",
    tooltipBg: "#0d1117",
    tooltipBorder: "#30363d",
    tooltipText: "#f0f6fc",
    tooltipShadow: "0 2px 8px rgba(0, 0, 0, 0.4)",
  },
};

export interface HistoryChartProps {
  data: HistoryPoint[];
  colorVar: "--primary" | "--secondary";
  title: string;
  unit: string;
  /**
   * A second series (the other direction of a device's traffic), drawn in the other colour on the
   * same scale, with a legend that names both: `legend` the first, `second.label` the second.
   */
  second?: { data: HistoryPoint[]; label: string };
  legend?: string;
}

interface Series {
  data: HistoryPoint[];
  color: string;
  label: string;
  gradientId: string;
}

const MARGIN = 10;
const AXIS_WIDTH = 35;
const FONT = "Segoe UI, system-ui, sans-serif";
const TOOLTIP_GAP = 10;

function rootIsDark(): boolean {
  return document.documentElement.classList.contains("dark");
}

/** Follows the class `dark` of the root element for as long as the chart is shown. */
export function useRootDark(): boolean {
  const [dark, setDark] = useState(rootIsDark);
  useEffect(() => {
    const observer = new MutationObserver(() => setDark(rootIsDark()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    setDark(rootIsDark());
    return () => observer.disconnect();
  }, []);
  return dark;
}

function useSize(ref: { current: HTMLElement | null }): { width: number; height: number } {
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

export function HistoryChart({ data, colorVar, title, unit, second, legend }: HistoryChartProps) {
  const dark = useRootDark();
  const palette = CHART_PALETTES[dark ? "dark" : "light"];
  const color = colorVar === "--primary" ? palette.primary : palette.secondary;
  const otherColor = colorVar === "--primary" ? palette.secondary : palette.primary;
  const boxRef = useRef<HTMLDivElement>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const { width, height } = useSize(boxRef);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const [tipPos, setTipPos] = useState<{ left: number; top: number } | null>(null);
  // Hidden, the pointer cannot leave the chart; shown again, it shows no tooltip until it moves.
  useResetWhenHidden(() => setPointer(null));

  const plotLeft = MARGIN + AXIS_WIDTH;
  const plotTop = MARGIN;
  const plotRight = Math.max(plotLeft, width - MARGIN);
  const plotBottom = Math.max(plotTop, height - MARGIN);
  const plotWidth = plotRight - plotLeft;
  const plotHeight = plotBottom - plotTop;

  const gradientId = safeId("gradient-", title);
  const series: Series[] = [{ data, color, label: legend ?? title, gradientId }];
  if (second)
    series.push({
      data: second.data,
      color: otherColor,
      label: second.label,
      gradientId: safeId("gradient-", `${title}-${second.label}`),
    });
  const secondData = second?.data;
  // The longer series sets the places of the points; both are as long while a device is listed.
  const longest = secondData && secondData.length > data.length ? secondData : data;

  const geometry = useMemo(() => {
    if (longest.length === 0 || plotHeight <= 0) return null;
    const top = scaleTop([...data, ...(secondData ?? [])].map((p) => p.value));
    const x = (i: number) =>
      longest.length === 1
        ? plotLeft + plotWidth / 2
        : plotLeft + (i * plotWidth) / (longest.length - 1);
    const y = (v: number) => plotBottom - (v / top) * plotHeight;
    const ticks = visibleTicks(tickValues(top), y);
    const paths = [data, secondData ?? []].map((points) => {
      // A shorter series (scrolling out) keeps its points at the right, where the newest are.
      const shift = longest.length - points.length;
      const linePath = line<HistoryPoint>()
        .x((_, i) => x(i + shift))
        .y((p) => y(p.value))
        .curve(curveMonotoneX)(points);
      const areaPath = area<HistoryPoint>()
        .x((_, i) => x(i + shift))
        .y0(y(0))
        .y1((p) => y(p.value))
        .curve(curveMonotoneX)(points);
      return { linePath: linePath ?? "", areaPath: areaPath ?? "", shift };
    });
    return { x, y, ticks, paths };
  }, [data, secondData, longest, plotLeft, plotWidth, plotBottom, plotHeight]);

  const hoverIndex =
    pointer && geometry
      ? longest.length === 1
        ? 0
        : Math.min(
            longest.length - 1,
            Math.max(0, Math.round(((pointer.x - plotLeft) / plotWidth) * (longest.length - 1))),
          )
      : null;
  const hovered = hoverIndex === null ? null : longest[hoverIndex];
  // Each series' point at the hovered place, where it has one.
  const hoveredPoints =
    hoverIndex === null || !geometry
      ? []
      : series.flatMap((s, i) => {
          const point = s.data[hoverIndex - geometry.paths[i].shift];
          return point ? [{ series: s, point }] : [];
        });

  // The tooltip sits 10px beside the pointer and flips to the other side rather than leave the chart.
  useLayoutEffect(() => {
    const tip = tipRef.current;
    if (!pointer || !tip) {
      setTipPos(null);
      return;
    }
    const w = tip.offsetWidth;
    const h = tip.offsetHeight;
    let left = pointer.x + TOOLTIP_GAP;
    if (left + w > width) left = pointer.x - TOOLTIP_GAP - w;
    let top = pointer.y + TOOLTIP_GAP;
    if (top + h > height) top = pointer.y - TOOLTIP_GAP - h;
    left = Math.max(0, Math.min(left, width - w));
    top = Math.max(0, Math.min(top, height - h));
    setTipPos((old) => (old && old.left === left && old.top === top ? old : { left, top }));
  }, [pointer, width, height, hovered]);

  const onPointerMove = (e: PointerEvent) => {
    const rect = (e.currentTarget as SVGElement).getBoundingClientRect();
    const x = e.clientX - rect.left;
    const y = e.clientY - rect.top;
    if (x < plotLeft || x > plotRight || y < plotTop || y > plotBottom) setPointer(null);
    else setPointer({ x, y });
  };

  return (
    <div class="flex h-full w-full flex-col" data-testid="history-chart">
      {second ? (
        <div class="mb-4 flex items-center justify-between gap-4 px-2">
          <div class="text-sm font-medium uppercase tracking-wider text-hv-text-secondary">
            {title}
          </div>
          <div class="flex gap-4 text-xs text-hv-text-secondary" data-testid="chart-legend">
            {series.map((s) => (
              <span key={s.gradientId} class="flex items-center gap-1.5">
                <span
                  class="inline-block size-2.5 rounded-sm"
                  style={{ background: s.color }}
                  data-role="legend-swatch"
                />
                {s.label}
              </span>
            ))}
          </div>
        </div>
      ) : (
        <div class="mb-4 px-2 text-sm font-medium uppercase tracking-wider text-hv-text-secondary">
          {title}
        </div>
      )}
      <div ref={boxRef} class="relative min-h-0 flex-1">
        {width > 0 && height > 0 && (
          <svg
            width={width}
            height={height}
            class="absolute inset-0 overflow-visible"
            onPointerMove={onPointerMove}
            onPointerLeave={() => setPointer(null)}
          >
            <defs>
              {series.map((s) => (
                <linearGradient
                  key={s.gradientId}
                  id={s.gradientId}
                  gradientUnits="userSpaceOnUse"
                  x1="0"
                  y1={plotTop}
                  x2="0"
                  y2={plotBottom}
                >
                  <stop offset="5%" stop-color={s.color} stop-opacity={0.6} />
                  <stop offset="95%" stop-color={s.color} stop-opacity={0.1} />
                </linearGradient>
              ))}
            </defs>
            {geometry && (
              <>
                <g data-role="grid">
                  {geometry.ticks.map((t) => (
                    <line
                      key={t}
                      x1={plotLeft}
                      x2={plotRight}
                      y1={geometry.y(t)}
                      y2={geometry.y(t)}
                      stroke={palette.grid}
                      stroke-opacity={0.4}
                      stroke-dasharray="2 2"
                    />
                  ))}
                </g>
                <g
                  data-role="y-ticks"
                  font-size="11"
                  font-family={FONT}
                  fill={palette.textSecondary}
                  text-anchor="end"
                >
                  {geometry.ticks.map((t) => (
                    <text key={t} x={plotLeft - 6} y={geometry.y(t)} dy="0.32em">
                      {tickLabel(t)}
                    </text>
                  ))}
                </g>
                {series.map((s, i) => (
                  <g key={s.gradientId}>
                    <path
                      data-role="area"
                      d={geometry.paths[i].areaPath}
                      fill={`url(#${s.gradientId})`}
                      fill-opacity={1}
                      stroke="none"
                    />
                    <path
                      data-role="line"
                      d={geometry.paths[i].linePath}
                      fill="none"
                      stroke={s.color}
                      stroke-width={2.5}
                    />
                  </g>
                ))}
                {hovered && hoverIndex !== null && (
                  <g data-role="cursor" pointer-events="none">
                    <line
                      x1={geometry.x(hoverIndex)}
                      x2={geometry.x(hoverIndex)}
                      y1={plotTop}
                      y2={plotBottom}
                      stroke="#ccc"
                    />
                    {hoveredPoints.map(({ series: s, point }) => (
                      <circle
                        key={s.gradientId}
                        cx={geometry.x(hoverIndex)}
                        cy={geometry.y(point.value)}
                        r={4}
                        fill={s.color}
                        stroke="#fff"
                        stroke-width={2}
                      />
                    ))}
                  </g>
                )}
              </>
            )}
          </svg>
        )}
        {hovered && (
          <div
            ref={tipRef}
            data-testid="chart-tooltip"
            class="pointer-events-none absolute"
            style={{
              left: `${tipPos?.left ?? 0}px`,
              top: `${tipPos?.top ?? 0}px`,
              visibility: tipPos ? "visible" : "hidden",
              background: palette.tooltipBg,
              border: `1px solid ${palette.tooltipBorder}`,
              borderRadius: "4px",
              color: palette.tooltipText,
              fontSize: "12px",
              fontFamily: FONT,
              padding: "8px 12px",
              boxShadow: palette.tooltipShadow,
              transition: "none",
            }}
          >
            {hoveredPoints.map(({ series: s, point }) => (
              <p
                key={s.gradientId}
                class="whitespace-nowrap py-1 font-medium"
                style={{ color: s.color, transition: "none" }}
              >
                {`${second ? s.label : title} : ${fixed(point.value, 1)}${unit}`}
              </p>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
