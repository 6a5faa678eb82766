// The process table as a tree: each process under the one that started it. Apart from drawing so
// that it can be checked alone, like the flat list's filter and sort.
import type { ProcessInfo } from "../metrics";
import { processKey, type ProcessKey } from "./processKey";
import { deriveRows, matchesQuery, type SortOrder } from "./processOrder";
import { visibleText } from "../visibleText";

/** One row of the tree, in the order the table shows them. */
export interface TreeLine {
  process: ProcessInfo;
  depth: number;
  /** The index of the parent's line, -1 at the top level. */
  parent: number;
  /** Children that the table could show (with a query, only those that lead to a match). */
  children: number;
  /** Whether the children follow it; false for a collapsed line and for one without children. */
  expanded: boolean;
  /** Share and memory of the process and all its descendants, whatever the query hides. */
  subtreeCpu: number;
  subtreeMemory: number;
}

/** Each process's parent as an index into `sorted` (-1 at the top level), every loop cut. */
function parentsOf(sorted: readonly ProcessInfo[]): Int32Array {
  const n = sorted.length;
  const index = new Map<number, number>();
  for (let i = 0; i < n; i++) if (!index.has(sorted[i].pid)) index.set(sorted[i].pid, i);
  const parent = new Int32Array(n).fill(-1);
  for (let i = 0; i < n; i++) {
    const p = index.get(sorted[i].ppid ?? 0);
    if (p !== undefined && p !== i && sorted[i].ppid) parent[i] = p;
  }
  // Cut every loop: walk up from each process; meeting the walk's own trail closes a loop, which
  // is opened at the process where it closed.
  const state = new Uint8Array(n); // 0 not seen, 1 on the current walk, 2 done
  for (let i = 0; i < n; i++) {
    let at = i;
    while (at >= 0 && state[at] === 0) {
      state[at] = 1;
      at = parent[at];
    }
    if (at >= 0 && state[at] === 1) parent[at] = -1;
    for (at = i; at >= 0 && state[at] === 1; at = parent[at]) state[at] = 2;
  }
  return parent;
}

/** The forest: its roots and each process's children in sorted order (first child, next sibling). */
function forestOf(parent: Int32Array) {
  const n = parent.length;
  const first = new Int32Array(n).fill(-1);
  const next = new Int32Array(n).fill(-1);
  const last = new Int32Array(n).fill(-1);
  const roots: number[] = [];
  for (let i = 0; i < n; i++) {
    const p = parent[i];
    if (p < 0) roots.push(i);
    else {
      if (last[p] < 0) first[p] = i;
      else next[last[p]] = i;
      last[p] = i;
    }
  }
  return { roots, first, next };
}

/** Share and memory of each process with all its descendants, children summed before parents. */
function subtreeSums(
  sorted: readonly ProcessInfo[],
  parent: Int32Array,
  forest: ReturnType<typeof forestOf>,
) {
  const n = sorted.length;
  const cpu = new Float64Array(n);
  const memory = new Float64Array(n);
  const postorder: number[] = [];
  const stack: number[] = [];
  for (const r of forest.roots) {
    stack.push(r);
    while (stack.length) {
      const at = stack.pop()!;
      postorder.push(at);
      for (let c = forest.first[at]; c >= 0; c = forest.next[c]) stack.push(c);
    }
  }
  // `postorder` holds parents before children; walked backwards it sums children first.
  for (let k = postorder.length - 1; k >= 0; k--) {
    const at = postorder[k];
    cpu[at] += sorted[at].cpu || 0;
    memory[at] += sorted[at].memory || 0;
    if (parent[at] >= 0) {
      cpu[parent[at]] += cpu[at];
      memory[parent[at]] += memory[at];
    }
  }
  return { cpu, memory };
}

/** With a query, what is shown: the matches and their ancestors; null shows everything. */
function shownByQuery(sorted: readonly ProcessInfo[], parent: Int32Array, query: string) {
  if (query.trim() === "") return null;
  const shown = new Uint8Array(sorted.length);
  const needle = query.toLowerCase();
  for (let i = 0; i < sorted.length; i++) {
    if (!matchesQuery(sorted[i], needle)) continue;
    for (let at = i; at >= 0 && !shown[at]; at = parent[at]) shown[at] = 1;
  }
  return shown;
}

/**
 * The tree's rows: top-level processes (no parent, or a parent not in the sample) and the
 * children of each in the active sort's order. With a query, the matches and every ancestor of
 * one, expanded along the way, so that a match is never shown out of its place. A collapsed
 * process hides its descendants. A parent chain that loops (which no system gives, but a sample
 * is outside input) is cut where it closes, so every process is shown exactly once.
 */
export function buildTree(
  processes: readonly ProcessInfo[],
  query: string,
  order: SortOrder,
  collapsed: ReadonlySet<ProcessKey>,
): TreeLine[] {
  const sorted = deriveRows(processes, "", order);
  const parent = parentsOf(sorted);
  const forest = forestOf(parent);
  const sums = subtreeSums(sorted, parent, forest);
  const shown = shownByQuery(sorted, parent, query);
  const { first, next } = forest;

  const lines: TreeLine[] = [];
  const visit = (at: number, depth: number, parentLine: number) => {
    const line = lines.length;
    let children = 0;
    for (let c = first[at]; c >= 0; c = next[c]) if (!shown || shown[c]) children++;
    const process = sorted[at];
    const expanded = children > 0 && (shown !== null || !collapsed.has(processKey(process)));
    lines.push({
      process,
      depth,
      parent: parentLine,
      children,
      expanded,
      subtreeCpu: sums.cpu[at],
      subtreeMemory: sums.memory[at],
    });
    if (!expanded) return;
    for (let c = first[at]; c >= 0; c = next[c]) if (!shown || shown[c]) visit(c, depth + 1, line);
  };
  for (const r of forest.roots) if (!shown || shown[r]) visit(r, 0, -1);
  return lines;
}

/** The names from the top of `line`'s tree down to its process, joined by `separator`. */
export function chainOf(lines: readonly TreeLine[], line: TreeLine, separator: string): string {
  const names = [line.process.name];
  for (let at = line.parent; at >= 0; at = lines[at].parent) names.push(lines[at].process.name);
  return visibleText(names.reverse().join(separator));
}

/**
 * `root` and every process under it, as the tree shows them, each child before its parent: the
 * order in which a whole tree is ended, so that no parent goes before what it started.
 */
export function subtreeOf(processes: readonly ProcessInfo[], root: ProcessInfo): ProcessInfo[] {
  const parent = parentsOf(processes);
  const { first, next } = forestOf(parent);
  const start = processes.findIndex((p) => processKey(p) === processKey(root));
  if (start < 0) return [root];
  const parentsFirst: number[] = [];
  const stack = [start];
  while (stack.length) {
    const at = stack.pop()!;
    parentsFirst.push(at);
    for (let c = first[at]; c >= 0; c = next[c]) stack.push(c);
  }
  return parentsFirst.reverse().map((i) => processes[i]);
}
