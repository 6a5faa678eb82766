// The detail panel of the Resources view: one form for each resource, both opening with the
// resource's headline and its history chart, and the small blocks they are built from.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { ComponentChildren } from "preact";
import {
  count,
  fixed,
  formatGhz,
  formatUptime,
  memoryPercent,
  percent,
  type FormatBytes,
} from "../format";
import { optionalNumber, processList, type HistoryPoint, type SystemMetrics } from "../metrics";
import { HistoryChart, type HistoryChartProps } from "./HistoryChart";
import { ProcessorGrid } from "./ProcessorGrid";

export type ResourceType = "cpu" | "memory";

// Each card is laid out and painted on its own: a changed figure in one never reaches another.
export const cardClass =
  "contain-content rounded-xl border border-hv-border-subtle bg-hv-surface p-4";
export const headingClass = "text-xs uppercase tracking-wider text-hv-text-muted";

export function StatRow({ label, value }: { label: string; value: string }) {
  return (
    <div class="flex items-center justify-between py-2">
      <span class="text-sm text-hv-text-secondary">{label}</span>
      <span class="text-sm font-medium tabular-nums text-hv-text-main">{value}</span>
    </div>
  );
}

const FILL_TRANSITION = "width 300ms cubic-bezier(0.4, 0, 0.2, 1)";
// Half a pixel: a smaller move of the fill's edge cannot be seen.
const INVISIBLE_PX = 0.5;

/**
 * The fill's transition for a change of its width from `from` to `to` percent of a bar `barPx`
 * wide (0 while unknown). Memory in use moves a little with every sample, mostly by less than a
 * pixel of the bar, and the web view draws every frame of a 300 ms transition (some 18) for a
 * change nobody can see: such a change is drawn at once.
 */
export function fillTransition(from: number | null, to: number, barPx: number): string {
  if (from === null || barPx <= 0 || from === to) return FILL_TRANSITION;
  return (Math.abs(to - from) / 100) * barPx < INVISIBLE_PX ? "none" : FILL_TRANSITION;
}

/** The element's width as laid out, observed (never read on the way of a sample); 0 until known. */
function useObservedWidth(ref: { current: HTMLElement | null }): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      if (entry) setWidth(entry.contentRect.width);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return width;
}

export function UsageBar({ used, total, label }: { used: number; total: number; label: string }) {
  const share = memoryPercent(used, total);
  const bar = useRef<HTMLDivElement>(null);
  const barPx = useObservedWidth(bar);
  const drawn = useRef<number | null>(null);
  const transition = fillTransition(drawn.current, share, barPx);
  drawn.current = share;
  return (
    <div>
      <div class="mb-2 flex items-center justify-between text-xs text-hv-text-muted">
        <span>{label}</span>
        <span data-testid="usage-percent">{percent(share)}</span>
      </div>
      <div ref={bar} class="h-6 overflow-hidden rounded bg-hv-bg-secondary">
        <div
          data-testid="usage-fill"
          class="h-full bg-hv-primary"
          style={{ width: `${share}%`, transition }}
        />
      </div>
    </div>
  );
}

/** The processor form's figures beyond the usage; null where the sample has none. */
export interface ProcessorFigures {
  speed: number | null;
  processes: number | null;
  threads: number | null;
  uptime: number | null;
  baseSpeed: number | null;
  sockets: number | null;
  cores: number | null;
  logical: number | null;
}

/** Memory figures beyond used and total; null where the sample has none. */
export interface MemoryFigures {
  committed: number | null;
  cached: number | null;
  swapUsed: number | null;
  swapTotal: number | null;
}

const NO_PROCESSOR_FIGURES: ProcessorFigures = {
  speed: null,
  processes: null,
  threads: null,
  uptime: null,
  baseSpeed: null,
  sockets: null,
  cores: null,
  logical: null,
};
const NO_MEMORY_FIGURES: MemoryFigures = {
  committed: null,
  cached: null,
  swapUsed: null,
  swapTotal: null,
};

export function processorFigures(metrics: SystemMetrics | null): ProcessorFigures {
  if (!metrics) return NO_PROCESSOR_FIGURES;
  const usages = Array.isArray(metrics.cpu_usages) ? metrics.cpu_usages.length : 0;
  const logical = optionalNumber(metrics, "cpu_logical");
  return {
    speed: optionalNumber(metrics, "cpu_speed"),
    // Samples of before the count came with their list only.
    processes:
      metrics.process_count !== undefined
        ? optionalNumber(metrics, "process_count")
        : Array.isArray(metrics.all_processes)
          ? processList(metrics).length
          : null,
    threads: optionalNumber(metrics, "thread_count"),
    uptime: optionalNumber(metrics, "uptime"),
    baseSpeed: optionalNumber(metrics, "cpu_base_speed"),
    sockets: optionalNumber(metrics, "cpu_sockets"),
    cores: optionalNumber(metrics, "cpu_cores"),
    logical: logical !== null && logical > 0 ? logical : usages > 0 ? usages : null,
  };
}

export function memoryFigures(metrics: SystemMetrics | null): MemoryFigures {
  if (!metrics) return NO_MEMORY_FIGURES;
  return {
    committed: optionalNumber(metrics, "ram_committed"),
    cached: optionalNumber(metrics, "ram_cached"),
    swapUsed: optionalNumber(metrics, "swap_used"),
    swapTotal: optionalNumber(metrics, "swap_total"),
  };
}

function processorCards(f: ProcessorFigures, utilization: string) {
  return [
    {
      heading: "Performance",
      rows: [
        ["Utilization", utilization],
        ["Speed", formatGhz(f.speed)],
        ["Processes", count(f.processes)],
        ["Threads", count(f.threads)],
      ],
    },
    {
      heading: "System",
      rows: [
        ["Uptime", formatUptime(f.uptime)],
        ["Base speed", formatGhz(f.baseSpeed)],
        ["Sockets", count(f.sockets)],
        ["Cores", count(f.cores)],
        ["Logical processors", count(f.logical)],
      ],
    },
  ];
}

// What sets the two forms' openings apart: the resource's name and how its history is drawn.
const OPENINGS: Record<ResourceType, { name: string; chart: Omit<HistoryChartProps, "data"> }> = {
  cpu: {
    name: "CPU",
    chart: {
      title: "% Utilization",
      colorVar: "--primary",
      unit: "%",
      leadersOf: "processor time",
    },
  },
  memory: {
    name: "Memory",
    chart: { title: "Memory usage", colorVar: "--secondary", unit: " GB", leadersOf: "memory" },
  },
};

/**
 * What every form begins with: the resource's name and main figure, then a card with its history
 * chart. The form's own cards follow.
 */
export function DetailPanel(props: {
  testId: string;
  name: string;
  figure: string;
  /** A form without a history (the filesystems) has none. */
  chart?: preact.JSX.Element;
  children: ComponentChildren;
}) {
  return (
    // Focusable, so that the keyboard can scroll the form: nothing inside it takes the focus.
    <div
      class="min-w-0 flex-1 overflow-y-auto p-6"
      data-testid={props.testId}
      tabIndex={0}
      role="region"
      aria-label={props.name}
    >
      <div class="mb-6 flex items-center justify-between">
        <h2 class="text-2xl font-light text-hv-text-main">{props.name}</h2>
        <span
          class="text-2xl font-light tabular-nums text-hv-text-secondary"
          data-testid="headline-figure"
        >
          {props.figure}
        </span>
      </div>
      {props.chart && <div class={`${cardClass} mb-6`}>{props.chart}</div>}
      {props.children}
    </div>
  );
}

/** The panel of the processor or memory form. */
function ResourcePanel(props: {
  type: ResourceType;
  figure: string;
  history: HistoryPoint[];
  children: ComponentChildren;
}) {
  const { name, chart } = OPENINGS[props.type];
  return (
    <DetailPanel
      testId={`detail-${props.type}`}
      name={name}
      figure={props.figure}
      chart={<HistoryChart data={props.history} {...chart} />}
    >
      {props.children}
    </DetailPanel>
  );
}

export function ProcessorDetail(props: {
  cpuUsage: number;
  cpuHistory: HistoryPoint[];
  processor?: ProcessorFigures;
  processorHistories?: number[][];
}) {
  const utilization = `${fixed(props.cpuUsage, 1)}%`;
  return (
    <ResourcePanel type="cpu" figure={utilization} history={props.cpuHistory}>
      <div class="grid grid-cols-2 gap-6">
        {processorCards(props.processor ?? NO_PROCESSOR_FIGURES, utilization).map((c) => (
          <div key={c.heading} class={cardClass}>
            <h3 class={`${headingClass} mb-3`}>{c.heading}</h3>
            {c.rows.map(([label, value]) => (
              <StatRow key={label} label={label} value={value} />
            ))}
          </div>
        ))}
      </div>
      {(props.processorHistories?.length ?? 0) > 0 && (
        <div class={`${cardClass} mt-6`} data-testid="processor-card">
          <h3 class={`${headingClass} mb-3`}>Logical processors</h3>
          <ProcessorGrid histories={props.processorHistories!} />
        </div>
      )}
    </ResourcePanel>
  );
}

export function MemoryDetail(props: {
  memoryUsed: number;
  memoryTotal: number;
  memoryHistory: HistoryPoint[];
  formatBytes: FormatBytes;
  memory?: MemoryFigures;
}) {
  const { formatBytes } = props;
  const used = props.memoryUsed;
  const total = props.memoryTotal;
  const more = props.memory ?? NO_MEMORY_FIGURES;
  const bytesOrDashes = (value: number | null) => (value === null ? "--" : formatBytes(value));
  const tiles: [string, string][] = [
    ["In use", formatBytes(used)],
    ["Available", formatBytes(total - used)],
    ["Committed", bytesOrDashes(more.committed)],
    ["Usage", percent(memoryPercent(used, total))],
    ["Cached", bytesOrDashes(more.cached)],
    [
      "Swap in use",
      more.swapUsed === null || more.swapTotal === null
        ? "--"
        : `${formatBytes(more.swapUsed)}/${formatBytes(more.swapTotal)}`,
    ],
  ];
  return (
    <ResourcePanel type="memory" figure={formatBytes(total)} history={props.memoryHistory}>
      <div class={`${cardClass} mb-6`}>
        <h3 class={`${headingClass} mb-4`}>Memory composition</h3>
        <UsageBar used={used} total={total} label="In use" />
      </div>
      <div class="grid grid-cols-2 gap-4 lg:grid-cols-4">
        {tiles.map(([label, value]) => (
          <div key={label} class={cardClass} data-testid="memory-tile">
            <div class="mb-1 text-xs text-hv-text-muted">{label}</div>
            <div class="text-lg font-semibold tabular-nums text-hv-text-main">{value}</div>
          </div>
        ))}
      </div>
    </ResourcePanel>
  );
}

/** The form of the active resource. */
export function ResourceDetail(props: {
  type: ResourceType;
  cpuUsage: number;
  cpuHistory: HistoryPoint[];
  memoryUsed: number;
  memoryTotal: number;
  memoryHistory: HistoryPoint[];
  formatBytes: FormatBytes;
  processor?: ProcessorFigures;
  memory?: MemoryFigures;
  processorHistories?: number[][];
}) {
  return props.type === "cpu" ? (
    <ProcessorDetail
      cpuUsage={props.cpuUsage}
      cpuHistory={props.cpuHistory}
      processor={props.processor}
      processorHistories={props.processorHistories}
    />
  ) : (
    <MemoryDetail
      memoryUsed={props.memoryUsed}
      memoryTotal={props.memoryTotal}
      memoryHistory={props.memoryHistory}
      formatBytes={props.formatBytes}
      memory={props.memory}
    />
  );
}
