// The words and figures a battery is shown with, on its page and on the Dashboard.
import { formatDuration } from "../format";
import type { BatteryInfo, BatteryState } from "../metrics";

export const STATE_WORDS: Record<BatteryState, string> = {
  charging: "Charging",
  discharging: "Discharging",
  full: "Full",
  not_charging: "Not charging",
  unknown: "Unknown",
};

/** "2 h 05 min" left on battery, "40 min to full" while charging; "--" when it cannot be told. */
export function timeLeft(battery: BatteryInfo): string {
  if (battery.state === "discharging" && battery.time_to_empty !== null)
    return formatDuration(battery.time_to_empty);
  if (battery.state === "charging" && battery.time_to_full !== null)
    return `${formatDuration(battery.time_to_full)} to full`;
  return "--";
}

/** "Mains", "Battery", or "--" where the system does not say. */
export function powerSource(mains: boolean | null): string {
  return mains === null ? "--" : mains ? "Mains" : "Battery";
}
