// The load of every logical processor: a small chart of each one's last 60 usages, in the
// facility's order. Drawn in the theme's colours through currentColor, so both themes hold.
import { percent } from "../format";
import { HISTORY_LENGTH } from "../metrics";

const BOX_WIDTH = HISTORY_LENGTH - 1;

/**
 * The chart's outline in a box 59 wide and 100 high: one point per usage, the newest at the right
 * edge and each older one a step to the left, the height the usage clamped to 0-100.
 */
export function sparkLine(values: readonly number[]): string {
  const offset = BOX_WIDTH - (values.length - 1);
  return values
    .map((v, i) => `${offset + i},${100 - Math.min(100, Math.max(0, Number.isFinite(v) ? v : 0))}`)
    .join(" ");
}

/** The area under the outline, closed along the bottom edge. */
export function sparkArea(values: readonly number[]): string {
  if (values.length === 0) return "";
  const first = BOX_WIDTH - (values.length - 1);
  return `${first},100 ${sparkLine(values)} ${BOX_WIDTH},100`;
}

/** Cell width and chart height by the number of processors: many small cells, or fewer larger. */
export function gridDensity(count: number): { minWidth: string; chartClass: string } {
  if (count <= 16) return { minWidth: "5.5rem", chartClass: "h-8" };
  if (count <= 64) return { minWidth: "4.5rem", chartClass: "h-7" };
  return { minWidth: "3.75rem", chartClass: "h-6" };
}

function ProcessorCell(props: { index: number; history: number[]; chartClass: string }) {
  const { index, history } = props;
  const now = history.length > 0 ? history[history.length - 1] : 0;
  const label = `Processor ${index}: ${percent(now)}`;
  return (
    <div
      class="min-w-0 rounded-md border border-hv-border-subtle bg-hv-bg-main px-1.5 pb-1 pt-0.5"
      role="img"
      aria-label={label}
      title={label}
      data-testid="processor-cell"
    >
      <div class="flex items-baseline justify-between text-[10px] tabular-nums">
        <span class="text-hv-text-muted">{index}</span>
        <span class="font-medium text-hv-text-main" data-testid="processor-value">
          {percent(now)}
        </span>
      </div>
      <svg
        viewBox={`0 0 ${BOX_WIDTH} 100`}
        preserveAspectRatio="none"
        class={`${props.chartClass} block w-full text-hv-primary`}
        aria-hidden="true"
      >
        <polygon points={sparkArea(history)} fill="currentColor" fill-opacity="0.18" />
        <polyline
          points={sparkLine(history)}
          fill="none"
          stroke="currentColor"
          stroke-width="1.25"
          vector-effect="non-scaling-stroke"
        />
      </svg>
    </div>
  );
}

export function ProcessorGrid({ histories }: { histories: number[][] }) {
  const { minWidth, chartClass } = gridDensity(histories.length);
  return (
    <div
      class="grid gap-1.5"
      style={{ gridTemplateColumns: `repeat(auto-fill, minmax(${minWidth}, 1fr))` }}
      data-testid="processor-grid"
    >
      {histories.map((history, i) => (
        <ProcessorCell key={i} index={i} history={history} chartClass={chartClass} />
      ))}
    </div>
  );
}
