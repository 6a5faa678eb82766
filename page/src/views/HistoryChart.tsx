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

export interface HistoryChartProps {
  data: HistoryPoint[];
  colorVar: "--primary" | "--secondary";
  title: string;
  unit: string;
}

export const chartTitleClass =
  "text-sm font-medium uppercase tracking-wider text-hv-text-secondary";

/** "% Utilization, last 60 samples: now 23.5%, highest 41.9%"; "... no samples yet" when empty. */
export function historyDescription(title: string, data: HistoryPoint[], unit: string): string {
  if (data.length === 0) return `${title}: no samples yet`;
  const top = Math.max(...data.map((p) => p.value));
  const now = data[data.length - 1].value;
  return `${title}, last ${data.length} samples: now ${fixed(now, 1)}${unit}, highest ${fixed(top, 1)}${unit}`;
}

export function HistoryChart({ data, colorVar, title, unit }: HistoryChartProps) {
  const palette = useChartPalette();
  const color = colorVar === "--primary" ? palette.primary : palette.secondary;
  const series: PlotSeries[] = useMemo(
    () => [{ points: data, color, label: title, gradientId: safeId("gradient-", title) }],
    [data, color, title],
  );
  const scale = useMemo(() => historyScale(data.map((p) => p.value)), [data]);
  const placement = useMemo(() => evenPlacement(data.length), [data.length]);
  return (
    <div class="flex h-full w-full flex-col" data-testid="history-chart">
      <div class={`mb-4 px-2 ${chartTitleClass}`}>{title}</div>
      <ChartPlot
        series={series}
        scale={scale}
        placement={placement}
        palette={palette}
        tipText={(_, p) => `${title} : ${fixed(p.value, 1)}${unit}`}
        description={historyDescription(title, data, unit)}
      />
    </div>
  );
}
