// The strip above the process table: the figures of the whole sample, the tree switch and the
// search box.
import type { Ref } from "preact";
import { ListTree, Search, X } from "lucide-preact";
import { percent, type FormatBytes } from "../format";
import type { ProcessInfo } from "../metrics";

export interface ProcessSummary {
  /** The sample's own processor load, as the footer shows it. */
  cpu: number;
  memory: number;
  count: number;
}

/** Figures of the whole sample, whatever the query hides. */
export function summarize(cpuUsage: number, processes: readonly ProcessInfo[]): ProcessSummary {
  let memory = 0;
  for (const p of processes) memory += p.memory || 0;
  return { cpu: cpuUsage, memory, count: processes.length };
}

// Built once: a redraw leaves what never changes alone.
const SEARCH_ICON = (
  <Search class="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-hv-text-muted" />
);

function Figures(props: { summary: ProcessSummary; formatBytes: FormatBytes }) {
  const { summary, formatBytes } = props;
  return (
    <div class="flex gap-6">
      {(
        [
          ["CPU", percent(summary.cpu), "text-hv-primary"],
          ["Memory", formatBytes(summary.memory), "text-hv-secondary"],
          ["Processes", String(summary.count), "text-hv-text-main"],
        ] as const
      ).map(([label, value, color]) => (
        <div key={label}>
          <div class="text-xs uppercase tracking-wider text-hv-text-muted">{label}</div>
          <div
            class={`text-lg font-semibold tabular-nums ${color}`}
            data-testid={`summary-${label.toLowerCase()}`}
          >
            {value}
          </div>
        </div>
      ))}
    </div>
  );
}

export function ProcessToolbar(props: {
  summary: ProcessSummary;
  formatBytes: FormatBytes;
  treeMode: boolean;
  onTree: () => void;
  query: string;
  onQuery: (query: string) => void;
  searchRef: Ref<HTMLInputElement>;
}) {
  const { treeMode, query } = props;
  return (
    <div class="flex shrink-0 contain-content items-center justify-between gap-6 rounded-t-xl border-b border-hv-border-subtle bg-hv-surface px-6 py-4">
      <Figures summary={props.summary} formatBytes={props.formatBytes} />
      <div class="flex items-center gap-2">
        <button
          type="button"
          aria-pressed={treeMode}
          data-testid="tree-toggle"
          title={treeMode ? "Show the processes as a list" : "Show each process under its parent"}
          onClick={props.onTree}
          class={`flex items-center gap-1.5 rounded-lg border px-3 py-2 text-sm ${
            treeMode
              ? "border-hv-primary bg-hv-primary/10 text-hv-primary"
              : "border-hv-border bg-hv-bg-main text-hv-text-muted hover:text-hv-text-main"
          }`}
        >
          <ListTree class="size-4" />
          Tree
        </button>
        <div class="relative">
          {SEARCH_ICON}
          <input
            ref={props.searchRef}
            type="text"
            value={query}
            onInput={(e) => props.onQuery((e.currentTarget as HTMLInputElement).value)}
            placeholder="Find a process..."
            aria-label="Find a process"
            aria-keyshortcuts="Control+F /"
            spellcheck={false}
            class="w-64 rounded-lg border border-hv-border bg-hv-bg-main py-2 pl-9 pr-8 text-sm text-hv-text-main placeholder:text-hv-text-muted focus:border-hv-primary focus:outline-none focus:ring-1 focus:ring-hv-primary/20"
          />
          {query !== "" && (
            <button
              type="button"
              aria-label="Clear the search"
              onClick={() => props.onQuery("")}
              class="absolute right-2 top-1/2 -translate-y-1/2 rounded p-1 hover:bg-hv-surface"
            >
              <X class="size-3 text-hv-text-muted" />
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
