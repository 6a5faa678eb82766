import { useState } from "preact/hooks";
import { Cpu, MemoryStick } from "lucide-preact";
import { fixed, memoryPercent, percent } from "../format";
import { numberField, type HistoryPoint, type SystemMetrics } from "../metrics";
import { HistoryChart } from "./HistoryChart";

export type ResourceType = "cpu" | "memory";

type FormatBytes = (bytes: number) => string;

export interface ResourcesViewProps {
  metrics: SystemMetrics | null;
  cpuHistory: HistoryPoint[];
  ramHistory: HistoryPoint[];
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
          <div class="mt-0.5 truncate text-xs text-hv-text-muted">{props.sublabel}</div>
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

export function UsageBar({ used, total, label }: { used: number; total: number; label: string }) {
  const share = memoryPercent(used, total);
  return (
    <div>
      <div class="mb-2 flex items-center justify-between text-xs text-hv-text-muted">
        <span>{label}</span>
        <span data-testid="usage-percent">{percent(share)}</span>
      </div>
      <div class="h-6 overflow-hidden rounded bg-hv-bg-secondary">
        <div
          data-testid="usage-fill"
          class="h-full bg-hv-primary"
          style={{ width: `${share}%`, transition: "width 300ms cubic-bezier(0.4, 0, 0.2, 1)" }}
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

const CPU_CARDS: { heading: string; rows: [string, string | null][] }[] = [
  {
    heading: "Performance",
    rows: [
      ["Utilization", null],
      ["Speed", "-- GHz"],
      ["Processes", "--"],
      ["Threads", "--"],
    ],
  },
  {
    heading: "System",
    rows: [
      ["Uptime", "--"],
      ["Base speed", "-- GHz"],
      ["Sockets", "--"],
      ["Cores", "--"],
    ],
  },
];

export function ResourceDetail(props: {
  type: ResourceType;
  cpuUsage: number;
  cpuHistory: HistoryPoint[];
  memoryUsed: number;
  memoryTotal: number;
  memoryHistory: HistoryPoint[];
  formatBytes: FormatBytes;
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
          {CPU_CARDS.map((c) => (
            <div key={c.heading} class={cardClass}>
              <h3 class={`${headingClass} mb-3`}>{c.heading}</h3>
              {c.rows.map(([label, value]) => (
                <StatRow key={label} label={label} value={value ?? utilization} />
              ))}
            </div>
          ))}
        </div>
      </div>
    );
  }
  const used = props.memoryUsed;
  const total = props.memoryTotal;
  const tiles: [string, string][] = [
    ["In use", formatBytes(used)],
    ["Available", formatBytes(total - used)],
    ["Committed", formatBytes(used)],
    ["Usage", percent(memoryPercent(used, total))],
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
  formatBytes,
}: ResourcesViewProps) {
  const [activeResource, setActiveResource] = useState<ResourceType>("cpu");
  const cpuUsage = numberField(metrics, "cpu_usage");
  const memoryUsed = numberField(metrics, "ram_used");
  const memoryTotal = numberField(metrics, "ram_total");
  return (
    <div class="absolute inset-0 flex overflow-hidden" data-testid="resources-view">
      <ResourceSidebar
        activeResource={activeResource}
        onResourceChange={setActiveResource}
        cpuUsage={cpuUsage}
        cpuName="Processor"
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
      />
    </div>
  );
}
