// The processor's and memory's history chart: one series spread over the plot's width on a scale
// of its largest value plus 5, in the chart's own palette.
import { useMemo } from "preact/hooks";
import { fixed } from "../format";
import type { HistoryPoint } from "../metrics";
import { useChartPalette } from "./chartPalette";
import { evenPlacement } from "./chartPlacement";
import { historyScale, safeId } from "./chartScale";
import type { PlotSeries } from "./chartGeometry";
import { ChartPlot } from "./ChartPlot";
import { PointLeadersNote, usePinnedPoint } from "./PointLeaders";

export interface HistoryChartProps {
  data: HistoryPoint[];
  colorVar: "--primary" | "--secondary";
  title: string;
  unit: string;
  /** What its leaders used most of, "processor time"; none listed without it. */
  leadersOf?: string;
}

/** The chart card's inner height: the plot keeps it whether or not leaders are listed below. */
export const CHART_BOX_CLASS = "flex h-56 w-full flex-col";

export const chartTitleClass =
  "text-sm font-medium uppercase tracking-wider text-hv-text-secondary";

/** "% Utilization, last 60 samples: now 23.5%, highest 41.9%"; "... no samples yet" when empty. */
export function historyDescription(title: string, data: HistoryPoint[], unit: string): string {
  if (data.length === 0) return `${title}: no samples yet`;
  const top = Math.max(...data.map((p) => p.value));
  const now = data[data.length - 1].value;
  return `${title}, last ${data.length} samples: now ${fixed(now, 1)}${unit}, highest ${fixed(top, 1)}${unit}`;
}

export function HistoryChart({ data, colorVar, title, unit, leadersOf }: HistoryChartProps) {
  const palette = useChartPalette();
  const color = colorVar === "--primary" ? palette.primary : palette.secondary;
  const series: PlotSeries[] = useMemo(
    () => [{ points: data, color, label: title, gradientId: safeId("gradient-", title) }],
    [data, color, title],
  );
  const scale = useMemo(() => historyScale(data.map((p) => p.value)), [data]);
  const placement = useMemo(() => evenPlacement(data.length), [data.length]);
  const { pinned, onPoints } = usePinnedPoint();
  return (
    <>
      <div class={CHART_BOX_CLASS} data-testid="history-chart">
        <div class={`mb-4 px-2 ${chartTitleClass}`}>{title}</div>
        <ChartPlot
          series={series}
          scale={scale}
          placement={placement}
          palette={palette}
          tipText={(_, p) => `${title} : ${fixed(p.value, 1)}${unit}`}
          description={historyDescription(title, data, unit)}
          onPoints={leadersOf ? onPoints : undefined}
        />
      </div>
      {leadersOf && <PointLeadersNote pinned={pinned} what={leadersOf} />}
    </>
  );
}
