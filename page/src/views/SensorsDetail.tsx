// The Sensors form: every reading grouped by chip with its limits, and the chosen one's chart.
import { useState } from "preact/hooks";
import { Thermometer } from "lucide-preact";
import { formatMeasure } from "../format";
import { sensorKeys, type ReadingHistory, type SensorInfo } from "../metrics";
import { DeviceChart } from "./DeviceChart";
import type { DeviceEntry } from "./DeviceDetail";
import { cardClass, DetailPanel, headingClass } from "./ResourceDetail";
import {
  hottestProcessorReading,
  LEVEL_MARKS,
  readingLevel,
  SENSOR_MEASURES,
  sensorGroups,
} from "./sensorReadings";

export const SENSORS = "sensors";
const ICON = <Thermometer class="size-4" />;

const show = (s: SensorInfo, value: number | null) => formatMeasure(value, SENSOR_MEASURES[s.kind]);

/** The sidebar's entry: the processor's temperature, else how many readings there are. */
export function sensorsEntry(sensors: SensorInfo[]): DeviceEntry {
  const cpu = hottestProcessorReading(sensors);
  return {
    label: "Sensors",
    sublabel: `${sensors.length} ${sensors.length === 1 ? "reading" : "readings"}`,
    value: cpu ? `CPU ${show(cpu, cpu.value)}` : "--",
    icon: ICON,
  };
}

/** A value marked with its level: a tag of the level's colour says the level in words too. */
export function LevelValue(props: { reading: SensorInfo; class?: string }) {
  const { reading } = props;
  const level = readingLevel(reading);
  const mark = LEVEL_MARKS[level];
  return (
    <span
      class={`tabular-nums ${mark.value} ${props.class ?? ""}`}
      data-level={level}
      data-testid="reading-value"
    >
      {show(reading, reading.value)}
      {level !== "normal" && (
        <>
          {" "}
          <span
            class={`rounded px-1 align-middle text-[10px] font-semibold uppercase ${mark.tag}`}
            data-testid="level-tag"
          >
            {mark.word}
          </span>
        </>
      )}
    </span>
  );
}

function ReadingRow(props: { reading: SensorInfo; chosen: boolean; onChoose: () => void }) {
  const { reading, chosen } = props;
  return (
    <tr
      class={`border-t border-hv-border-subtle ${chosen ? "bg-hv-primary/5" : ""}`}
      data-testid="reading-row"
    >
      <th scope="row" class="py-1.5 pr-2 text-left font-normal">
        <button
          type="button"
          class={`max-w-full truncate text-left ${chosen ? "font-medium text-hv-text-main" : "text-hv-text-secondary hover:text-hv-text-main"}`}
          aria-pressed={chosen}
          title={`Chart ${reading.label}`}
          onClick={props.onChoose}
        >
          {reading.label}
        </button>
      </th>
      <td class="whitespace-nowrap py-1.5 pr-2 text-right">
        <LevelValue reading={reading} class="font-medium" />
      </td>
      <td class="whitespace-nowrap py-1.5 pr-2 text-right tabular-nums text-hv-text-secondary">
        {show(reading, reading.high)}
      </td>
      <td class="whitespace-nowrap py-1.5 text-right tabular-nums text-hv-text-secondary">
        {show(reading, reading.critical)}
      </td>
    </tr>
  );
}

export function SensorsDetail(props: {
  sensors: SensorInfo[];
  histories: Record<string, ReadingHistory>;
}) {
  const { sensors, histories } = props;
  const [chosenKey, choose] = useState<string | null>(null);
  const keys = sensorKeys(sensors);
  const keyOf = new Map(sensors.map((s, i) => [s, keys[i]]));
  // The processor's temperature until another reading is chosen, or if the chosen one is gone.
  const chosen =
    sensors[keys.indexOf(chosenKey!)] ?? hottestProcessorReading(sensors) ?? sensors[0];
  const key = keyOf.get(chosen)!;
  const chartTitle = `${chosen.label} (${chosen.chip})`;
  return (
    <DetailPanel
      testId="detail-sensors"
      name="Sensors"
      figure={show(chosen, chosen.value)}
      chart={
        <DeviceChart
          key={key}
          title={chartTitle}
          kind={SENSOR_MEASURES[chosen.kind]}
          missedSamples={histories[key]?.missedSamples ?? 0}
          series={[{ points: histories[key]?.points ?? [], label: chosen.label, tone: "primary" }]}
        />
      }
    >
      <div class="grid grid-cols-1 gap-6 xl:grid-cols-2">
        {sensorGroups(sensors).map((group) => (
          <section key={group.title} class={cardClass} aria-label={group.title}>
            <h3 class={`${headingClass} mb-2 truncate`} title={group.title}>
              {group.title}
            </h3>
            <table class="w-full table-fixed text-sm" data-testid="sensor-group">
              <thead>
                <tr class="text-xs text-hv-text-muted">
                  <th scope="col" class="w-[30%] pb-1 text-left font-normal">
                    Reading
                  </th>
                  <th scope="col" class="w-[30%] pb-1 pr-2 text-right font-normal">
                    Value
                  </th>
                  <th scope="col" class="pb-1 pr-2 text-right font-normal">
                    High
                  </th>
                  <th scope="col" class="pb-1 text-right font-normal">
                    Critical
                  </th>
                </tr>
              </thead>
              <tbody>
                {group.readings.map((reading) => {
                  const readingKey = keyOf.get(reading)!;
                  return (
                    <ReadingRow
                      key={readingKey}
                      reading={reading}
                      chosen={readingKey === key}
                      onChoose={() => choose(readingKey)}
                    />
                  );
                })}
              </tbody>
            </table>
          </section>
        ))}
      </div>
    </DetailPanel>
  );
}
