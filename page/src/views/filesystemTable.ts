// The filesystems table's order and each row's use.
import type { FilesystemInfo } from "../metrics";

export const FILESYSTEM_COLUMNS = [
  "mount_point",
  "type",
  "size",
  "used",
  "available",
  "use",
] as const;
export type FilesystemColumn = (typeof FILESYSTEM_COLUMNS)[number];

export interface FilesystemSort {
  column: FilesystemColumn;
  descending: boolean;
}

// Over this share in use a filesystem is shown in the warning colour.
export const FULL_WARNING_PERCENT = 90;

/**
 * The share in use, in percent, of what a user may fill: used over used plus available, so a
 * filesystem whose reserved blocks are all that is left reads 100 %. Null when either is unknown.
 */
export function usePercent(fs: FilesystemInfo): number | null {
  if (fs.used === null || fs.available === null) return null;
  const room = fs.used + fs.available;
  return room > 0 ? (fs.used / room) * 100 : 0;
}

function sortValue(fs: FilesystemInfo, column: FilesystemColumn): string | number | null {
  if (column === "use") return usePercent(fs);
  return fs[column];
}

/**
 * The rows in the order asked for; a figure that is unknown sorts last either way, and rows that
 * tie keep the order of the mount points.
 */
export function sortFilesystems(list: FilesystemInfo[], sort: FilesystemSort): FilesystemInfo[] {
  const sign = sort.descending ? -1 : 1;
  return list.slice().sort((a, b) => {
    const x = sortValue(a, sort.column);
    const y = sortValue(b, sort.column);
    if (x === null || y === null) {
      if (x !== y) return x === null ? 1 : -1;
    } else if (x !== y) {
      const order = typeof x === "string" ? x.localeCompare(String(y)) : x - (y as number);
      if (order !== 0) return sign * order;
    }
    return a.mount_point.localeCompare(b.mount_point);
  });
}

/** A click on a column's head: the same column turns its order, another starts in its own. */
export function nextSort(sort: FilesystemSort, column: FilesystemColumn): FilesystemSort {
  if (sort.column === column) return { column, descending: !sort.descending };
  // Figures read largest first, names from A.
  return { column, descending: column !== "mount_point" && column !== "type" };
}
