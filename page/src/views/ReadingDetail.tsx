// The Resources view's entries beyond the devices: sensors, batteries and filesystems, each only
// where the machine has them, and the form of the one chosen.
import type { FormatBytes } from "../format";
import {
  batteryList,
  filesystemList,
  mainsPower,
  sensorList,
  type ReadingHistory,
  type SystemMetrics,
} from "../metrics";
import { BATTERY, BatteryDetail, batteryEntry } from "./BatteryDetail";
import type { DeviceEntry } from "./DeviceDetail";
import { FILESYSTEMS, FilesystemsDetail, filesystemsEntry } from "./FilesystemsDetail";
import { SENSORS, SensorsDetail, sensorsEntry } from "./SensorsDetail";

/** Each entry's key and what its sidebar item shows, in the sidebar's order. */
export function readingEntries(metrics: SystemMetrics | null): [string, DeviceEntry][] {
  const entries: [string, DeviceEntry][] = [];
  const sensors = sensorList(metrics);
  if (sensors.length > 0) entries.push([SENSORS, sensorsEntry(sensors)]);
  const batteries = batteryList(metrics);
  if (batteries.length > 0) entries.push([BATTERY, batteryEntry(batteries)]);
  const filesystems = filesystemList(metrics);
  if (filesystems.length > 0) entries.push([FILESYSTEMS, filesystemsEntry(filesystems)]);
  return entries;
}

/** The form of the entry `type`, one of those `readingEntries` lists. */
export function ReadingDetail(props: {
  type: string;
  metrics: SystemMetrics | null;
  sensorHistories: Record<string, ReadingHistory>;
  batteryHistories: Record<string, ReadingHistory>;
  formatBytes: FormatBytes;
}) {
  const { metrics } = props;
  if (props.type === SENSORS)
    return <SensorsDetail sensors={sensorList(metrics)} histories={props.sensorHistories} />;
  if (props.type === BATTERY)
    return (
      <BatteryDetail
        batteries={batteryList(metrics)}
        mains={mainsPower(metrics)}
        histories={props.batteryHistories}
      />
    );
  return (
    <FilesystemsDetail filesystems={filesystemList(metrics)} formatBytes={props.formatBytes} />
  );
}
