// Number texts shared by every view.

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/**
 * Rounds to `decimals` places, an exact half upward, judged on the value as stored: toFixed works
 * on the exact binary value, so 1.25 gives 1.3 while 1.15 (stored as 1.1499...) gives 1.1.
 */
export function fixed(value: number, decimals: number): string {
  // The sampler writes null for a share it could not compute; it reads as 0.
  const text = (Number.isFinite(value) ? value : 0).toFixed(decimals);
  // A small negative value must not read "-0".
  return text.startsWith("-") && Number(text) === 0 ? text.slice(1) : text;
}

/** Percent text with no decimals, e.g. "12%". */
export function percent(value: number): string {
  return `${fixed(value, 0)}%`;
}

/** What every view gets as `formatBytes`. */
export type FormatBytes = (bytes: number) => string;

/** Byte counts in powers of 1024 with at most one decimal: 1280 gives "1.3 KB". */
export function formatBytes(bytes: number): string {
  if (bytes === 0) return "0 B";
  // Outside the byte counts the sampler sends (negative, non-numeric): show nothing rather than garbage.
  if (!Number.isFinite(bytes) || bytes < 0) return "0 B";
  const index = Math.min(
    BYTE_UNITS.length - 1,
    Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))),
  );
  return `${Number(fixed(bytes / Math.pow(1024, index), 1))} ${BYTE_UNITS[index]}`;
}

/** A rate in bytes per second. */
export function formatRate(bytesPerSecond: number): string {
  return `${formatBytes(bytesPerSecond)}/s`;
}

/** The memory share in percent; 0 when the total is unknown. */
export function memoryPercent(used: number, total: number): number {
  return total > 0 ? (used / total) * 100 : 0;
}

/** A frequency in Hz as gigahertz with two decimals, e.g. "2.60 GHz"; "-- GHz" when unknown. */
export function formatGhz(hz: number | null): string {
  return hz === null || hz <= 0 ? "-- GHz" : `${fixed(hz / 1e9, 2)} GHz`;
}

/** Seconds as days:hh:mm:ss, e.g. "3:04:05:06"; "--" when unknown. */
export function formatUptime(seconds: number | null): string {
  if (seconds === null || seconds < 0) return "--";
  const whole = Math.floor(seconds);
  const two = (n: number) => String(n).padStart(2, "0");
  const days = Math.floor(whole / 86400);
  return `${days}:${two(Math.floor(whole / 3600) % 24)}:${two(Math.floor(whole / 60) % 60)}:${two(whole % 60)}`;
}

/** A whole count, or "--" when unknown. */
export function count(value: number | null): string {
  return value === null ? "--" : String(value);
}

/** What a sensor or a battery measures in, and how many decimals its figures keep. */
export const MEASURES = {
  celsius: { unit: "°C", decimals: 1 },
  rpm: { unit: "RPM", decimals: 0 },
  volts: { unit: "V", decimals: 2 },
  watts: { unit: "W", decimals: 1 },
} as const;
export type Measure = keyof typeof MEASURES;

/** A reading in its unit, e.g. "54.3 °C" or "1200 RPM"; "--" when unknown. */
export function formatMeasure(value: number | null, measure: Measure): string {
  if (value === null || !Number.isFinite(value)) return "--";
  const { unit, decimals } = MEASURES[measure];
  return `${fixed(value, decimals)} ${unit}`;
}

/** A span in seconds as hours and minutes, e.g. "2 h 05 min" or "45 min"; "--" when unknown. */
export function formatDuration(seconds: number | null): string {
  if (seconds === null || !Number.isFinite(seconds) || seconds < 0) return "--";
  const minutes = Math.round(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return hours > 0 ? `${hours} h ${String(rest).padStart(2, "0")} min` : `${rest} min`;
}
