// What the sensor pages decide from the readings: each reading's level against its limits, the
// chips' groups, and which temperature is the processor's.
import type { Measure } from "../format";
import type { SensorInfo, SensorKind } from "../metrics";

export const SENSOR_MEASURES: Record<SensorKind, Measure> = {
  temperature: "celsius",
  fan: "rpm",
  voltage: "volts",
};

export type ReadingLevel = "normal" | "high" | "critical";

/** At or over the high limit is high; over the critical limit is critical. A failed read is normal. */
export function readingLevel(
  reading: Pick<SensorInfo, "value" | "high" | "critical">,
): ReadingLevel {
  const { value, high, critical } = reading;
  if (value === null) return "normal";
  if (critical !== null && value > critical) return "critical";
  if (high !== null && value >= high) return "high";
  return "normal";
}

/**
 * How a level is marked: the value's colour and a word on a tag of the level's colour. A value
 * at its high limit keeps the main text colour, as the grey of the warning is too faint for text
 * on the dark surface; its tag carries the warning colour.
 */
export const LEVEL_MARKS: Record<ReadingLevel, { value: string; tag: string; word: string }> = {
  normal: { value: "text-hv-text-main", tag: "", word: "" },
  high: { value: "font-semibold text-hv-text-main", tag: "bg-hv-warning text-white", word: "high" },
  critical: {
    value: "font-semibold text-hv-error",
    tag: "bg-hv-error text-hv-surface",
    word: "critical",
  },
};

export interface SensorGroup {
  /** "k10temp" or "nvme (nvme0)". */
  title: string;
  readings: SensorInfo[];
}

/** The readings grouped by chip and device, in the order the system lists them. */
export function sensorGroups(sensors: SensorInfo[]): SensorGroup[] {
  const groups = new Map<string, SensorGroup>();
  for (const s of sensors) {
    const id = `${s.chip}\u0000${s.device}`;
    let group = groups.get(id);
    if (!group) {
      group = { title: s.device ? `${s.chip} (${s.device})` : s.chip, readings: [] };
      groups.set(id, group);
    }
    group.readings.push(s);
  }
  return [...groups.values()];
}

// The drivers of the processor's own sensors: AMD's (k10temp, and zenpower that replaces it),
// Intel's (coretemp) and the SoC zone of ARM boards (cpu_thermal). acpitz is the firmware's zone:
// on many machines it sits by the processor, on others on the board, so it stands in only where
// none of the others is listed.
const PROCESSOR_CHIPS: readonly string[] = ["k10temp", "coretemp", "zenpower", "cpu_thermal"];
const FALLBACK_CHIP = "acpitz";

function hottest(sensors: SensorInfo[], chips: readonly string[]): SensorInfo | null {
  let top: SensorInfo | null = null;
  for (const s of sensors) {
    if (s.kind !== "temperature" || s.value === null || !chips.includes(s.chip)) continue;
    if (top === null || s.value > top.value!) top = s;
  }
  return top;
}

/** The hottest reading of the processor's chips, or of acpitz where there is none; null if none. */
export function hottestProcessorReading(sensors: SensorInfo[]): SensorInfo | null {
  return hottest(sensors, PROCESSOR_CHIPS) ?? hottest(sensors, [FALLBACK_CHIP]);
}
