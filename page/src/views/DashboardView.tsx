import { Component } from "preact";
import { useContext, useEffect, useState } from "preact/hooks";
import {
  ArrowDown,
  ArrowUp,
  BatteryMedium,
  Calendar,
  Cpu,
  HardDrive,
  Monitor,
  Thermometer,
  User,
  Wifi,
} from "lucide-preact";
import { invoke } from "../bridge";
import { GET_SYSTEM_INFO } from "../protocol";
import { fixed, memoryPercent, percent, type FormatBytes } from "../format";
import type { BatteryInfo, SensorInfo } from "../metrics";
import { useOnScreen, ViewShown } from "../visibility";
import { RingGauge } from "./RingGauge";
import { STATE_WORDS, timeLeft } from "./batteryFigures";
import { hottestProcessorReading } from "./sensorReadings";
import { LevelValue } from "./SensorsDetail";

export interface SystemInfo {
  username: string;
  hostname: string;
  os: string;
}

export interface DashboardViewProps {
  cpuUsage: number;
  ramUsed: number;
  ramTotal: number;
  netRx: number;
  netTx: number;
  formatBytes: FormatBytes;
  isDark: boolean;
  /** For the temperature and battery cards, each shown only where the machine has one. */
  sensors?: SensorInfo[];
  batteries?: BatteryInfo[];
}

export interface StatusWord {
  word: "Normal" | "Moderate" | "High";
  colorClass: string;
}

/** Decided on the unrounded load, so 80.4 reads "80" yet "High". */
export function cpuStatus(cpuUsage: number): StatusWord {
  if (cpuUsage > 80) return { word: "High", colorClass: "text-hv-error" };
  if (cpuUsage > 50) return { word: "Moderate", colorClass: "text-hv-warning" };
  return { word: "Normal", colorClass: "text-hv-success" };
}

const clockTime = new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit" });
const clockDate = new Intl.DateTimeFormat("en-US", {
  weekday: "long",
  day: "numeric",
  month: "long",
});

const EMPTY_INFO: SystemInfo = { username: "", hostname: "", os: "" };

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function sameClockFace(a: Date, b: Date): boolean {
  return clockTime.format(a) === clockTime.format(b) && clockDate.format(a) === clockDate.format(b);
}

function useClock(): Date {
  const shown = useOnScreen();
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    // No clock runs while the page or the view is hidden; shown again, it reads the present at once.
    if (!shown) return;
    // Ticks each second so a changed minute shows at once, but keeps the old state (and so skips
    // the whole view's render) while the face would read the same.
    const tick = () => {
      const next = new Date();
      setNow((face) => (sameClockFace(face, next) ? face : next));
    };
    tick();
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [shown]);
  return now;
}

/** Asked for each time the view is shown; hidden, the view forgets it and ignores a late answer. */
function useSystemInfo(): SystemInfo {
  const viewShown = useContext(ViewShown);
  const [info, setInfo] = useState<SystemInfo>(EMPTY_INFO);
  useEffect(() => {
    if (!viewShown) {
      setInfo(EMPTY_INFO);
      return;
    }
    let live = true;
    invoke<Partial<SystemInfo> | null>(GET_SYSTEM_INFO, {}).then(
      (result) => {
        if (live)
          setInfo({
            username: text(result?.username),
            hostname: text(result?.hostname),
            os: text(result?.os),
          });
      },
      () => {
        // The greeting stays empty; the request is not repeated while the view is shown.
      },
    );
    return () => {
      live = false;
    };
  }, [viewShown]);
  return info;
}

// Each card is laid out and painted on its own: a changed figure in one never reaches another.
const card = "contain-content rounded-2xl border border-hv-border-subtle bg-hv-surface p-6";

/** A card's head row: it never changes, so it is built once and left alone by every redraw. */
function cardHead(Icon: typeof Cpu, iconClass: string, title: string, tag?: string) {
  return (
    <div class={`mb-6 flex items-center ${tag ? "justify-between" : "gap-2"}`}>
      <div class="flex items-center gap-2">
        <Icon class={`size-5 ${iconClass}`} />
        <h2 class="font-medium text-hv-text-main">{title}</h2>
      </div>
      {tag && <span class="text-xs uppercase tracking-wider text-hv-text-muted">{tag}</span>}
    </div>
  );
}
const CPU_HEAD = cardHead(Cpu, "text-hv-primary", "Processor", "CPU");
const MEMORY_HEAD = cardHead(HardDrive, "text-hv-secondary", "Memory", "RAM");
const NETWORK_HEAD = cardHead(Wifi, "text-hv-text-secondary", "Network");
const TEMPERATURE_HEAD = cardHead(Thermometer, "text-hv-text-secondary", "Temperature", "CPU");
const BATTERY_HEAD = cardHead(BatteryMedium, "text-hv-text-secondary", "Battery");
const PERCENT_SIGN = <span class="text-xs text-hv-text-muted">%</span>;

function GaugeCard(props: {
  head: preact.JSX.Element;
  /** What the gauge measures, in its text alternative: "Processor load". */
  measures: string;
  value: number;
  color: string;
  footLabel: string;
  footValue: string;
  footClass: string;
  testId: string;
}) {
  return (
    <section class={card} data-testid={props.testId}>
      {props.head}
      <div
        class="relative mx-auto size-[120px]"
        role="img"
        aria-label={`${props.measures}: ${fixed(props.value, 0)}%`}
        data-testid="gauge"
      >
        <RingGauge value={props.value} color={props.color} />
        <div class="absolute inset-0 flex flex-col items-center justify-center">
          <span
            class="text-3xl font-bold tabular-nums text-hv-text-main"
            data-testid="gauge-figure"
          >
            {fixed(props.value, 0)}
          </span>
          {PERCENT_SIGN}
        </div>
      </div>
      <div class="mt-6 flex items-center justify-between border-t border-hv-border-subtle pt-4 text-sm">
        <span class="text-hv-text-muted">{props.footLabel}</span>
        <span class={`font-medium ${props.footClass}`} data-testid="gauge-foot">
          {props.footValue}
        </span>
      </div>
    </section>
  );
}

const RATE_TILES = {
  down: (
    <div class="flex size-12 shrink-0 items-center justify-center rounded-xl bg-hv-success/10 text-hv-success">
      <ArrowDown class="size-5" />
    </div>
  ),
  up: (
    <div class="flex size-12 shrink-0 items-center justify-center rounded-xl bg-hv-warning/10 text-hv-warning">
      <ArrowUp class="size-5" />
    </div>
  ),
};

function RateColumn(props: { direction: "down" | "up"; label: string; rate: string }) {
  return (
    <div class="flex items-center gap-4">
      {RATE_TILES[props.direction]}
      <div class="min-w-0">
        <div class="text-xs uppercase tracking-wider text-hv-text-muted">{props.label}</div>
        <div
          class="text-xl font-semibold tabular-nums text-hv-text-main"
          data-testid={`rate-${props.direction}`}
        >
          {props.rate}
        </div>
      </div>
    </div>
  );
}

/** A small card's figure and the line under it. */
function SmallCard(props: {
  head: preact.JSX.Element;
  testId: string;
  figure: preact.JSX.Element | string;
  lines: [string, string][];
}) {
  return (
    <section class={card} data-testid={props.testId}>
      {props.head}
      <div class="text-3xl font-semibold tabular-nums text-hv-text-main" data-testid="card-figure">
        {props.figure}
      </div>
      <div class="mt-4 border-t border-hv-border-subtle pt-3 text-sm">
        {props.lines.map(([label, value]) => (
          <div key={label} class="flex items-center justify-between gap-4 py-0.5">
            <span class="shrink-0 text-hv-text-muted">{label}</span>
            <span class="truncate font-medium text-hv-text-main" title={value}>
              {value}
            </span>
          </div>
        ))}
      </div>
    </section>
  );
}

/** The processor's temperature and the first battery, each where the machine has one. */
function PowerCards(props: { sensors: SensorInfo[]; batteries: BatteryInfo[] }) {
  const cpu = hottestProcessorReading(props.sensors);
  const battery = props.batteries[0];
  if (!cpu && !battery) return null;
  return (
    <div class="grid grid-cols-1 gap-6 md:grid-cols-2">
      {cpu && (
        <SmallCard
          testId="temperature-card"
          head={TEMPERATURE_HEAD}
          figure={<LevelValue reading={cpu} />}
          lines={[["Sensor", `${cpu.label} (${cpu.chip})`]]}
        />
      )}
      {battery && (
        <SmallCard
          testId="battery-card"
          head={BATTERY_HEAD}
          figure={battery.charge === null ? "--" : percent(battery.charge)}
          lines={[
            ["State", STATE_WORDS[battery.state]],
            ["Time left", timeLeft(battery)],
          ]}
        />
      )}
    </div>
  );
}

interface GreetingProps {
  info: SystemInfo;
  isDark: boolean;
  now: Date;
}

/**
 * Redrawn when the user, the theme or the minute changes, not on every sample. A component that
 * declines the redraw, not a kept element: an element kept across renders keeps a pointer to the
 * tree it was first drawn in, so each showing of the Dashboard would keep the one before alive.
 */
class Greeting extends Component<GreetingProps> {
  shouldComponentUpdate(next: GreetingProps) {
    const { info, isDark, now } = this.props;
    return next.info !== info || next.isDark !== isDark || next.now !== now;
  }

  render({ info, isDark, now }: GreetingProps) {
    return (
      <section class={`${card} flex items-center justify-between gap-6`} data-testid="greeting">
        <div class="flex min-w-0 items-center gap-4">
          <div
            class={`flex size-14 shrink-0 items-center justify-center rounded-2xl shadow-lg bg-linear-to-br ${
              isDark ? "from-white to-[#8b949e] text-black" : "from-black to-[#495057] text-white"
            }`}
          >
            <User class="size-7" />
          </div>
          <div class="min-w-0">
            <h1 class="truncate text-xl font-semibold text-hv-text-main" data-testid="welcome">
              Welcome, {info.username}
            </h1>
            <p class="mt-0.5 flex items-center gap-2 text-sm text-hv-text-secondary">
              <Monitor class="size-3.5 shrink-0" />
              <span
                class="truncate"
                data-testid="host-line"
              >{`${info.hostname} • ${info.os}`}</span>
            </p>
          </div>
        </div>
        <div class="shrink-0 text-right">
          <div class="text-3xl font-light tabular-nums text-hv-text-main" data-testid="clock-time">
            {clockTime.format(now)}
          </div>
          <div class="mt-1 flex items-center justify-end gap-1 text-xs text-hv-text-muted">
            <Calendar class="size-3" />
            <span data-testid="clock-date">{clockDate.format(now)}</span>
          </div>
        </div>
      </section>
    );
  }
}

export function DashboardView({
  cpuUsage,
  ramUsed,
  ramTotal,
  netRx,
  netTx,
  formatBytes,
  isDark,
  sensors = [],
  batteries = [],
}: DashboardViewProps) {
  const now = useClock();
  const info = useSystemInfo();
  const status = cpuStatus(cpuUsage);
  const memPercent = memoryPercent(ramUsed, ramTotal);

  return (
    // Focusable, so that the keyboard can scroll it where nothing inside takes the focus.
    <div
      class="absolute inset-0 overflow-auto p-6"
      data-testid="dashboard-view"
      tabIndex={0}
      role="region"
      aria-label="Dashboard"
    >
      <div class="mx-auto flex max-w-5xl flex-col gap-6">
        <Greeting info={info} isDark={isDark} now={now} />

        <div class="grid grid-cols-1 gap-6 md:grid-cols-2">
          <GaugeCard
            testId="cpu-card"
            head={CPU_HEAD}
            measures="Processor load"
            value={cpuUsage}
            color="var(--primary)"
            footLabel="Status"
            footValue={status.word}
            footClass={status.colorClass}
          />
          <GaugeCard
            testId="memory-card"
            head={MEMORY_HEAD}
            measures="Memory in use"
            value={memPercent}
            color="var(--secondary)"
            footLabel="Used / Total"
            footValue={`${formatBytes(ramUsed)} / ${formatBytes(ramTotal)}`}
            footClass="tabular-nums text-hv-text-main"
          />
        </div>

        <section class={card} data-testid="network-card">
          {NETWORK_HEAD}
          <div class="grid grid-cols-2 gap-6">
            <RateColumn direction="down" label="Download" rate={`${formatBytes(netRx)}/s`} />
            <RateColumn direction="up" label="Upload" rate={`${formatBytes(netTx)}/s`} />
          </div>
        </section>

        <PowerCards sensors={sensors} batteries={batteries} />
      </div>
    </div>
  );
}
