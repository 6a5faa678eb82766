// The Resources view's entries and forms for each disk, network interface and graphics processor.
import { Gpu, HardDrive, Network, Wifi } from "lucide-preact";
import { fixed, formatRate, percent, type FormatBytes } from "../format";
import {
  finite,
  finiteOrNull,
  type DeviceHistory,
  type DiskInfo,
  type GpuInfo,
  type InterfaceInfo,
} from "../metrics";
import { DeviceChart, type DeviceChartProps } from "./DeviceChart";
import { cardClass, DetailPanel, headingClass, StatRow, UsageBar } from "./ResourceDetail";

const KIND_NAMES: Record<string, string> = {
  wired: "Ethernet",
  wireless: "Wi-Fi",
  virtual: "Virtual",
  tunnel: "Tunnel",
};

// Built once: a redraw leaves what never changes alone.
const ICONS = {
  disk: <HardDrive class="size-4" />,
  wired: <Network class="size-4" />,
  wireless: <Wifi class="size-4" />,
  gpu: <Gpu class="size-4" />,
};

export const DISCONNECTED = "disconnected";

function kindName(kind: unknown): string {
  return (typeof kind === "string" && KIND_NAMES[kind]) || KIND_NAMES.virtual;
}

/** A link speed in bits per second, e.g. "1 Gbps" or "100 Mbps"; "--" when unknown. */
export function formatLinkSpeed(bits: number | null): string {
  if (bits === null || bits <= 0) return "--";
  if (bits >= 1e9) return `${Number(fixed(bits / 1e9, 1))} Gbps`;
  return `${Number(fixed(bits / 1e6, 1))} Mbps`;
}

/** What a device's sidebar entry shows. */
export interface DeviceEntry {
  label: string;
  sublabel: string;
  value: string;
  icon: preact.JSX.Element;
}

export function deviceEntry(device: DeviceHistory): DeviceEntry {
  const entry = describe(device);
  return device.connected ? entry : { ...entry, sublabel: DISCONNECTED };
}

function describe(device: DeviceHistory): DeviceEntry {
  if (device.type === "disk") {
    const d = device.latest as DiskInfo;
    return {
      label: `Disk ${device.index} (${d.name})`,
      sublabel: d.model || "Disk",
      value: percent(finite(d.busy)),
      icon: ICONS.disk,
    };
  }
  if (device.type === "interface") {
    const n = device.latest as InterfaceInfo;
    return {
      label: `${kindName(n.kind)} (${n.name})`,
      sublabel: n.ipv4 || n.ipv6 || kindName(n.kind),
      value: `R: ${formatRate(finite(n.rx_speed))} S: ${formatRate(finite(n.tx_speed))}`,
      icon: n.kind === "wireless" ? ICONS.wireless : ICONS.wired,
    };
  }
  const g = device.latest as GpuInfo;
  const load = finiteOrNull(g.load);
  return {
    label: `GPU ${device.index}`,
    sublabel: g.name,
    value: load === null ? "--" : percent(load),
    icon: ICONS.gpu,
  };
}

/** A device's two directions, in the chart's two colours. */
function throughput(device: DeviceHistory, incoming: string, outgoing: string): DeviceChartProps {
  return {
    title: "Throughput",
    kind: "rate",
    missedSamples: device.missedSamples,
    series: [
      { points: device.incoming, label: incoming, tone: "incoming" },
      { points: device.outgoing, label: outgoing, tone: "outgoing" },
    ],
  };
}

/** What a device's form shows beyond its name. */
interface DeviceForm {
  figure: string;
  chart: DeviceChartProps;
  rows: [string, string][];
  usage?: { used: number; total: number };
}

type BytesOrDashes = (value: unknown) => string;

function diskForm(device: DeviceHistory, bytesOrDashes: BytesOrDashes): DeviceForm {
  const d = device.latest as DiskInfo;
  const busy = `${fixed(finite(d.busy), 1)}%`;
  return {
    figure: busy,
    chart: { ...throughput(device, "Read", "Write"), leadersOf: "disk traffic" },
    rows: [
      ["Active time", busy],
      ["Read speed", formatRate(finite(d.read_speed))],
      ["Write speed", formatRate(finite(d.write_speed))],
      ["Capacity", bytesOrDashes(d.capacity)],
      ["Model", d.model || "--"],
    ],
  };
}

function interfaceForm(device: DeviceHistory): DeviceForm {
  const n = device.latest as InterfaceInfo;
  const link = formatLinkSpeed(finiteOrNull(n.link_speed));
  return {
    figure: link,
    chart: throughput(device, "Receive", "Send"),
    rows: [
      ["Receive", formatRate(finite(n.rx_speed))],
      ["Send", formatRate(finite(n.tx_speed))],
      ["Kind", kindName(n.kind)],
      ["IPv4 address", n.ipv4 || "--"],
      ["IPv6 address", n.ipv6 || "--"],
      ["Link speed", link],
    ],
  };
}

function gpuForm(device: DeviceHistory, formatBytes: FormatBytes): DeviceForm {
  const g = device.latest as GpuInfo;
  const load = finiteOrNull(g.load);
  const used = finiteOrNull(g.memory_used);
  const total = finiteOrNull(g.memory_total);
  const figure = load === null ? "--" : `${fixed(load, 1)}%`;
  const known = used !== null && total !== null;
  return {
    figure,
    chart: {
      title: "% Utilization",
      kind: "percent",
      missedSamples: device.missedSamples,
      series: [{ points: device.load, label: "% Utilization", tone: "primary" }],
    },
    rows: [
      ["Utilization", figure],
      ["Dedicated memory", known ? `${formatBytes(used)}/${formatBytes(total)}` : "--"],
      ["Name", g.name],
    ],
    usage: known ? { used, total } : undefined,
  };
}

/** The form of one device: its headline, its history chart and a card of its figures. */
export function DeviceDetail(props: { device: DeviceHistory; formatBytes: FormatBytes }) {
  const { device, formatBytes } = props;
  const { label } = describe(device);
  const bytesOrDashes = (value: unknown) => {
    const n = finiteOrNull(value);
    return n === null ? "--" : formatBytes(n);
  };
  const form =
    device.type === "disk"
      ? diskForm(device, bytesOrDashes)
      : device.type === "interface"
        ? interfaceForm(device)
        : gpuForm(device, formatBytes);
  return (
    <DetailPanel
      testId={`detail-${device.key}`}
      name={label}
      figure={device.connected ? form.figure : DISCONNECTED}
      chart={<DeviceChart {...form.chart} />}
    >
      {form.usage && (
        <div class={`${cardClass} mb-6`}>
          <h3 class={`${headingClass} mb-4`}>Memory</h3>
          <UsageBar used={form.usage.used} total={form.usage.total} label="In use" />
        </div>
      )}
      <div class={cardClass} data-testid="device-card">
        <h3 class={`${headingClass} mb-3`}>Figures</h3>
        {form.rows.map(([rowLabel, value]) => (
          <StatRow key={rowLabel} label={rowLabel} value={value} />
        ))}
      </div>
    </DetailPanel>
  );
}
