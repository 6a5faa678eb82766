import { useState } from "preact/hooks";
import { Cpu, MemoryStick } from "lucide-preact";
import { useResetWhenHidden } from "../visibility";
import { memoryPercent, percent, type FormatBytes } from "../format";
import {
  numberField,
  type DeviceHistory,
  type HistoryPoint,
  type ReadingHistory,
  type SystemMetrics,
} from "../metrics";
import { DeviceDetail, deviceEntry, type DeviceEntry } from "./DeviceDetail";
import { ReadingDetail, readingEntries } from "./ReadingDetail";
import {
  memoryFigures,
  processorFigures,
  ResourceDetail,
  type ResourceType,
} from "./ResourceDetail";

export interface ResourcesViewProps {
  metrics: SystemMetrics | null;
  cpuHistory: HistoryPoint[];
  ramHistory: HistoryPoint[];
  /** Each logical processor's recent usages, from the store. */
  processorHistories?: number[][];
  /** Every disk, interface and graphics processor with its history, from the store. */
  devices?: DeviceHistory[];
  /** Each reading's and each battery's recent values, from the store. */
  sensorHistories?: Record<string, ReadingHistory>;
  batteryHistories?: Record<string, ReadingHistory>;
  formatBytes: FormatBytes;
}

/** The active entry: the processor, memory, or a device by its key. */
export type ActiveResource = ResourceType | string;

// Built once: a redraw leaves what never changes alone.
const SIDEBAR_ICONS: Record<ResourceType, preact.JSX.Element> = {
  cpu: <Cpu class="size-4" />,
  memory: <MemoryStick class="size-4" />,
};

export function ResourceSidebarItem(props: {
  type: ResourceType | string;
  label: string;
  sublabel: string;
  value: string;
  isActive: boolean;
  onClick: () => void;
  /** A device's own icon; the processor and memory have theirs. */
  icon?: preact.JSX.Element;
  /** A device that is gone, shown greyed while its history scrolls out. */
  disconnected?: boolean;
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
      }${props.disconnected ? " opacity-50" : ""}`}
      data-disconnected={props.disconnected ? "" : undefined}
    >
      <div class="flex items-start gap-3">
        <div class={`mt-0.5 ${active ? "text-hv-primary" : "text-hv-text-muted"}`}>
          {props.icon ?? SIDEBAR_ICONS[props.type as ResourceType]}
        </div>
        <div class="min-w-0 flex-1">
          <div class="truncate text-sm font-medium">{props.label}</div>
          {/* On the active entry's tint the muted grey is too faint to read. */}
          <div
            class={`mt-0.5 truncate text-xs ${active ? "text-hv-text-secondary" : "text-hv-text-muted"}`}
            title={props.sublabel}
          >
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
  activeResource: ActiveResource;
  onResourceChange: (type: ActiveResource) => void;
  cpuUsage: number;
  cpuName: string;
  memoryUsed: number;
  memoryTotal: number;
  formatBytes: FormatBytes;
  devices?: DeviceHistory[];
  /** The sensors', battery's and filesystems' entries, each only where the machine has them. */
  readings?: [string, DeviceEntry][];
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
        {props.devices?.map((device) => {
          const entry = deviceEntry(device);
          return (
            <ResourceSidebarItem
              key={device.key}
              type={device.key}
              label={entry.label}
              sublabel={entry.sublabel}
              value={entry.value}
              icon={entry.icon}
              disconnected={!device.connected}
              isActive={activeResource === device.key}
              onClick={() => onResourceChange(device.key)}
            />
          );
        })}
        {props.readings?.map(([type, entry]) => (
          <ResourceSidebarItem
            key={type}
            type={type}
            label={entry.label}
            sublabel={entry.sublabel}
            value={entry.value}
            icon={entry.icon}
            isActive={activeResource === type}
            onClick={() => onResourceChange(type)}
          />
        ))}
      </div>
    </aside>
  );
}

const NO_HISTORIES: Record<string, ReadingHistory> = {};

export function ResourcesView({
  metrics,
  cpuHistory,
  ramHistory,
  processorHistories,
  devices,
  sensorHistories = NO_HISTORIES,
  batteryHistories = NO_HISTORIES,
  formatBytes,
}: ResourcesViewProps) {
  const [chosen, setActiveResource] = useState<ActiveResource>("cpu");
  useResetWhenHidden(() => setActiveResource("cpu"));
  const readings = readingEntries(metrics);
  // A device whose history has scrolled out, or readings no longer listed, leave the processor
  // selected.
  const device = devices?.find((d) => d.key === chosen);
  const reading = readings.some(([type]) => type === chosen);
  const activeResource = chosen === "memory" || device || reading ? chosen : "cpu";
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
        devices={devices}
        readings={readings}
      />
      {reading ? (
        <ReadingDetail
          type={activeResource}
          metrics={metrics}
          sensorHistories={sensorHistories}
          batteryHistories={batteryHistories}
          formatBytes={formatBytes}
        />
      ) : device ? (
        <DeviceDetail key={device.key} device={device} formatBytes={formatBytes} />
      ) : (
        <ResourceDetail
          type={activeResource as ResourceType}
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
      )}
    </div>
  );
}
