import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { Cpu, MemoryStick } from "lucide-preact";
import { useResetWhenHidden } from "../visibility";
import { count, fixed, formatGhz, formatUptime, memoryPercent, percent } from "../format";
import {
  numberField,
  optionalNumber,
  processList,
  type HistoryPoint,
  type SystemMetrics,
} from "../metrics";
import { HistoryChart } from "./HistoryChart";
import { ProcessorGrid } from "./ProcessorGrid";

export type ResourceType = "cpu" | "memory";

type FormatBytes = (bytes: number) => string;

export interface ResourcesViewProps {
  metrics: SystemMetrics | null;
  cpuHistory: HistoryPoint[];
  ramHistory: HistoryPoint[];
  /** Each logical processor's recent usages, from the store. */
  processorHistories?: number[][];
  formatBytes: FormatBytes;
}

// Each card is laid out and painted on its own: a changed figure in one never reaches another.
const cardClass = "contain-content rounded-xl border border-hv-border-subtle bg-hv-surface p-4";
const headingClass = "text-xs uppercase tracking-wider text-hv-text-muted";

// Built once: a redraw leaves what never changes alone.
const SIDEBAR_ICONS: Record<ResourceType, preact.JSX.Element> = {
  cpu: <Cpu class="size-4" />,
  memory: <MemoryStick class="size-4" />,
};

export function ResourceSidebarItem(props: {
  type: ResourceType;
  label: string;
  sublabel: string;
  value: string;
  isActive: boolean;
  onClick: () => void;
}) {
  const active = props.isActive;
  return (
    <button
      type="button"
      data-testid={`sidebar-${props.type}`}
      aria-pressed={active}
      onClick={props.onClick}
      class={`w-full border-l-2 p-3 text-left transition-all duration-150 ${
        active
          ? "border-hv-primary bg-hv-primary/5 text-hv-text-main"
          : "border-transparent bg-transparent text-hv-text-secondary hover:bg-hv-bg-secondary hover:text-hv-text-main"
      }`}
    >
      <div class="flex items-start gap-3">
        <div class={`mt-0.5 ${active ? "text-hv-primary" : "text-hv-text-muted"}`}>
          {SIDEBAR_ICONS[props.type]}
        </div>
        <div class="min-w-0 flex-1">
          <div class="truncate text-sm font-medium">{props.label}</div>
          <div class="mt-0.5 truncate text-xs text-hv-text-muted" title={props.sublabel}>
            {props.sublabel}
          </div>
          <div
            class={`mt-1 text-xs font-semibold tabular-nums ${active ? "text-hv-primary" : "text-hv-text-secondary"}`}
            data-testid="sidebar-value"
          >
            {props.value}
          </div>
        </div>
      </div>
    </button>
  );
}

export function ResourceSidebar(props: {
  activeResource: ResourceType;
  onResourceChange: (type: ResourceType) => void;
  cpuUsage: number;
  cpuName: string;
  memoryUsed: number;
  memoryTotal: number;
  formatBytes: FormatBytes;
}) {
  const { activeResource, onResourceChange, formatBytes } = props;
  return (
    <aside class="w-56 shrink-0 contain-content overflow-hidden border-r border-hv-border-subtle bg-hv-surface">
      <div class="flex h-full flex-col gap-1 overflow-y-auto p-2">
        <ResourceSidebarItem
          type="cpu"
          label="CPU"
          sublabel={props.cpuName}
          value={percent(props.cpuUsage)}
          isActive={activeResource === "cpu"}
          onClick={() => onResourceChange("cpu")}
        />
        <ResourceSidebarItem
          type="memory"
          label="Memory"
          sublabel={`${formatBytes(props.memoryUsed)}/${formatBytes(props.memoryTotal)}`}
          value={percent(memoryPercent(props.memoryUsed, props.memoryTotal))}
          isActive={activeResource === "memory"}
          onClick={() => onResourceChange("memory")}
        />
      </div>
    </aside>
  );
}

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

function Headline({ name, figure }: { name: string; figure: string }) {
  return (
    <div class="mb-6 flex items-center justify-between">
      <h2 class="text-2xl font-light text-hv-text-main">{name}</h2>
      <span
        class="text-2xl font-light tabular-nums text-hv-text-secondary"
        data-testid="headline-figure"
      >
        {figure}
      </span>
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
  const { formatBytes } = props;
  if (props.type === "cpu") {
    const utilization = `${fixed(props.cpuUsage, 1)}%`;
    return (
      <div class="min-w-0 flex-1 overflow-y-auto p-6" data-testid="detail-cpu">
        <Headline name="CPU" figure={utilization} />
        <div class={`${cardClass} mb-6 h-64`}>
          <HistoryChart
            data={props.cpuHistory}
            title="% Utilization"
            colorVar="--primary"
            unit="%"
          />
        </div>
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
      </div>
    );
  }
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
    <div class="min-w-0 flex-1 overflow-y-auto p-6" data-testid="detail-memory">
      <Headline name="Memory" figure={formatBytes(total)} />
      <div class={`${cardClass} mb-6 h-64`}>
        <HistoryChart
          data={props.memoryHistory}
          title="Memory usage"
          colorVar="--secondary"
          unit=" GB"
        />
      </div>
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
    </div>
  );
}

export function ResourcesView({
  metrics,
  cpuHistory,
  ramHistory,
  processorHistories,
  formatBytes,
}: ResourcesViewProps) {
  const [activeResource, setActiveResource] = useState<ResourceType>("cpu");
  useResetWhenHidden(() => setActiveResource("cpu"));
  const cpuUsage = numberField(metrics, "cpu_usage");
  const memoryUsed = numberField(metrics, "ram_used");
  const memoryTotal = numberField(metrics, "ram_total");
  return (
    <div class="absolute inset-0 flex overflow-hidden" data-testid="resources-view">
      <ResourceSidebar
        activeResource={activeResource}
        onResourceChange={setActiveResource}
        cpuUsage={cpuUsage}
        cpuName={metrics?.cpu_model || "Processor"}
        memoryUsed={memoryUsed}
        memoryTotal={memoryTotal}
        formatBytes={formatBytes}
      />
      <ResourceDetail
        type={activeResource}
        cpuUsage={cpuUsage}
        cpuHistory={cpuHistory}
        memoryUsed={memoryUsed}
        memoryTotal={memoryTotal}
        memoryHistory={ramHistory}
        formatBytes={formatBytes}
        processor={processorFigures(metrics)}
        memory={memoryFigures(metrics)}
        processorHistories={processorHistories}
      />
    </div>
  );
}
