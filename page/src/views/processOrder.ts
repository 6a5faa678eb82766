// Which processes the table lists and in which order, apart from drawing so that it can be checked
// alone.
import type { ProcessInfo } from "../metrics";

export type SortField = "name" | "cpu" | "memory";
export type SortDirection = "asc" | "desc";

export interface SortOrder {
  field: SortField;
  direction: SortDirection;
}

export const DEFAULT_SORT: SortOrder = { field: "cpu", direction: "desc" };

/** A new field starts descending, names included; the active field flips its direction. */
export function nextSort(current: SortOrder, field: SortField): SortOrder {
  if (current.field === field)
    return { field, direction: current.direction === "asc" ? "desc" : "asc" };
  return { field, direction: "desc" };
}

// One collator for the page's locale, far cheaper than localeCompare on every comparison. Made on
// the first sort by name: the engine then loads its collation tables, about half a megabyte that
// a table sorted by load or memory never needs.
let collator: Intl.Collator | null = null;
const compareNames = (a: string, b: string) => (collator ??= new Intl.Collator()).compare(a, b);

// A share the sampler could not compute arrives as null and sorts as 0.
const share = (p: ProcessInfo) => p.cpu || 0;

const COMPARE: Record<SortField, (a: ProcessInfo, b: ProcessInfo) => number> = {
  name: (a, b) => compareNames(a.name, b.name),
  cpu: (a, b) => share(a) - share(b),
  memory: (a, b) => a.memory - b.memory,
};

/** Whether `p`'s lower-cased name, decimal pid or owner contains `needle`, a lower-cased query. */
export function matchesQuery(p: ProcessInfo, needle: string): boolean {
  return (
    p.name.toLowerCase().includes(needle) ||
    String(p.pid).includes(needle) ||
    (p.user !== undefined && p.user.toLowerCase().includes(needle))
  );
}

/**
 * The rows to show: the processes whose lower-cased name, decimal pid or owner contains the query
 * as typed (a blank query passes all), in a sorted copy. Descending inverts the comparison instead of
 * reversing the result, so with the stable sort equal keys keep the sample's order both ways.
 */
export function deriveRows(
  processes: readonly ProcessInfo[],
  query: string,
  order: SortOrder,
): ProcessInfo[] {
  let rows: ProcessInfo[];
  if (query.trim() === "") {
    rows = processes.slice();
  } else {
    const needle = query.toLowerCase();
    rows = processes.filter((p) => matchesQuery(p, needle));
  }
  const compare = COMPARE[order.field];
  rows.sort(order.direction === "asc" ? compare : (a, b) => compare(b, a));
  return rows;
}
