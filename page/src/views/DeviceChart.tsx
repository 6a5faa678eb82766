// A device's chart: the last two minutes at a fixed width, now at the right, on a round scale whose
// unit is chosen once for the chart (rates), or 0 to 100 (a load).
import { useMemo } from "preact/hooks";
import { fixed, formatMeasure, formatRate, MEASURES, type Measure } from "../format";
import type { HistoryPoint } from "../metrics";
import { useChartPalette, type ChartPalette } from "./chartPalette";
import { TWO_MINUTE_LABELS, twoMinutePlacement } from "./chartPlacement";
import { measureScale, PERCENT_SCALE, rateScale, safeId } from "./chartScale";
import type { PlotSeries } from "./chartGeometry";
import { ChartPlot } from "./ChartPlot";
import { CHART_BOX_CLASS, chartTitleClass } from "./HistoryChart";
import { PointLeadersNote, usePinnedPoint } from "./PointLeaders";

export interface DeviceSeriesProps {
  points: HistoryPoint[];
  label: string;
  /** The palette's colour it is drawn in. */
  tone: keyof Pick<ChartPalette, "incoming" | "outgoing" | "primary">;
}

export interface DeviceChartProps {
  title: string;
  series: DeviceSeriesProps[];
  /** Bytes per second, a load in percent, or a reading in its measure. */
  kind: "rate" | "percent" | Measure;
  /** Samples since the device was last listed: its newest point is that far left of now. */
  missedSamples: number;
  /** What the leaders of its points used most of; none listed without it. */
  leadersOf?: string;
}

function figure(kind: DeviceChartProps["kind"], value: number): string {
  if (kind === "rate") return formatRate(value);
  if (kind === "percent") return `${fixed(value, 1)}%`;
  return formatMeasure(value, kind);
}

function scaleOf(kind: DeviceChartProps["kind"], series: DeviceSeriesProps[]) {
  if (series.every((s) => s.points.length === 0)) return null;
  if (kind === "percent") return PERCENT_SCALE;
  let largest = 0;
  for (const s of series) for (const p of s.points) largest = Math.max(largest, p.value);
  return kind === "rate" ? rateScale(largest) : measureScale(largest, MEASURES[kind].unit);
}

/** "Throughput, last 2 minutes: Read now 3 MB/s, Write now 512 KB/s". */
export function deviceDescription(props: DeviceChartProps): string {
  const nows = props.series
    .filter((s) => s.points.length > 0)
    .map((s) => `${s.label} now ${figure(props.kind, s.points[s.points.length - 1].value)}`);
  return `${props.title}, last 2 minutes: ${nows.length > 0 ? nows.join(", ") : "no samples yet"}`;
}

function Legend(props: { series: PlotSeries[] }) {
  return (
    <div class="flex gap-4 text-xs text-hv-text-secondary" data-testid="chart-legend">
      {props.series.map((s) => (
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
  );
}

export function DeviceChart(props: DeviceChartProps) {
  const { title, kind, missedSamples } = props;
  const palette = useChartPalette();
  const series: PlotSeries[] = useMemo(
    () =>
      props.series.map((s) => ({
        points: s.points,
        color: palette[s.tone],
        label: s.label,
        gradientId: safeId("gradient-", `${title}-${s.label}`),
      })),
    [props.series, palette, title],
  );
  const scale = useMemo(() => scaleOf(kind, props.series), [kind, props.series]);
  const placement = useMemo(() => twoMinutePlacement(missedSamples), [missedSamples]);
  const { pinned, onPoints } = usePinnedPoint();
  return (
    <>
      <div class={CHART_BOX_CLASS} data-testid="history-chart">
        <div class="mb-4 flex items-center justify-between gap-4 px-2">
          <div class={chartTitleClass}>{title}</div>
          {series.length > 1 && <Legend series={series} />}
        </div>
        <ChartPlot
          series={series}
          scale={scale}
          placement={placement}
          timeLabels={TWO_MINUTE_LABELS}
          palette={palette}
          tipText={(s, p) => `${s.label} : ${figure(kind, p.value)}`}
          description={deviceDescription(props)}
          onPoints={props.leadersOf ? onPoints : undefined}
        />
      </div>
      {props.leadersOf && <PointLeadersNote pinned={pinned} what={props.leadersOf} />}
    </>
  );
}
