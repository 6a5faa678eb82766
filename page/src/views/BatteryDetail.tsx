// The Battery form: each battery's charge, state, time left, draw and health, the draw's chart.
import { BatteryCharging, BatteryMedium } from "lucide-preact";
import { count, fixed, formatMeasure, percent } from "../format";
import type { BatteryInfo, ReadingHistory } from "../metrics";
import { powerSource, STATE_WORDS, timeLeft } from "./batteryFigures";
import { DeviceChart, type DeviceSeriesProps } from "./DeviceChart";
import type { DeviceEntry } from "./DeviceDetail";
import { cardClass, DetailPanel, headingClass, StatRow, UsageBar } from "./ResourceDetail";

export const BATTERY = "battery";
const ICONS = {
  charging: <BatteryCharging class="size-4" />,
  other: <BatteryMedium class="size-4" />,
};
// Two batteries are told apart by the chart's two hues; a third takes the main one again.
const TONES: DeviceSeriesProps["tone"][] = ["incoming", "outgoing", "primary"];

const charge = (b: BatteryInfo) => (b.charge === null ? "--" : percent(b.charge));

/** The sidebar's entry: the first battery's charge and state. */
export function batteryEntry(batteries: BatteryInfo[]): DeviceEntry {
  const first = batteries[0];
  return {
    label: "Battery",
    sublabel: batteries.map((b) => b.name).join(", "),
    value: `${charge(first)} ${STATE_WORDS[first.state]}`,
    icon: first.state === "charging" ? ICONS.charging : ICONS.other,
  };
}

function BatteryCard(props: { battery: BatteryInfo; mains: boolean | null }) {
  const b = props.battery;
  const rows: [string, string][] = [
    ["Power source", powerSource(props.mains)],
    ["State", STATE_WORDS[b.state]],
    ["Time left", timeLeft(b)],
    ["Draw", formatMeasure(b.power, "watts")],
    ["Health", b.health === null ? "--" : `${fixed(b.health, 1)}%`],
    ["Cycles", count(b.cycle_count)],
  ];
  return (
    <section class={cardClass} aria-label={b.name} data-testid="battery-figures">
      <h3 class={`${headingClass} mb-4`}>{b.name}</h3>
      {b.charge !== null && <UsageBar used={b.charge} total={100} label="Charge" />}
      <div class="mt-2">
        {rows.map(([label, value]) => (
          <StatRow key={label} label={label} value={value} />
        ))}
      </div>
    </section>
  );
}

export function BatteryDetail(props: {
  batteries: BatteryInfo[];
  mains: boolean | null;
  histories: Record<string, ReadingHistory>;
}) {
  const { batteries, histories } = props;
  const series = batteries.map((b, i) => ({
    points: histories[b.name]?.points ?? [],
    label: b.name,
    tone: batteries.length === 1 ? "primary" : TONES[i % TONES.length],
  }));
  return (
    <DetailPanel
      testId="detail-battery"
      name="Battery"
      figure={charge(batteries[0])}
      chart={
        <DeviceChart
          title="Draw"
          kind="watts"
          // The chart places all its lines alike: by the first battery, the one most machines have.
          missedSamples={histories[batteries[0].name]?.missedSamples ?? 0}
          series={series}
        />
      }
    >
      <div class={`grid grid-cols-1 gap-6 ${batteries.length > 1 ? "xl:grid-cols-2" : ""}`}>
        {batteries.map((b) => (
          <BatteryCard key={b.name} battery={b} mains={props.mains} />
        ))}
      </div>
    </DetailPanel>
  );
}
