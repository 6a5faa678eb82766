import { memo } from "preact/compat";
import { useMemo, useState } from "preact/hooks";
import { ChevronDown, ChevronUp, Search, X } from "lucide-preact";
import { percent } from "../format";
import type { ProcessInfo } from "../metrics";
import {
  DEFAULT_SORT,
  cpuColorClass,
  deriveRows,
  nextSort,
  summarize,
  type SortField,
  type SortOrder,
} from "./processTable";

type FormatBytes = (bytes: number) => string;

export interface ProcessesViewProps {
  processes: ProcessInfo[];
  formatBytes: FormatBytes;
}

export function SortHeader(props: {
  field: SortField;
  label: string;
  align?: "left" | "right";
  order: SortOrder;
  onSort: (field: SortField) => void;
}) {
  const active = props.order.field === props.field;
  const Mark = props.order.direction === "asc" ? ChevronUp : ChevronDown;
  return (
    <button
      type="button"
      data-sort={props.field}
      aria-sort={active ? (props.order.direction === "asc" ? "ascending" : "descending") : undefined}
      onClick={() => props.onSort(props.field)}
      class={`inline-flex cursor-pointer select-none items-center gap-1 align-middle uppercase hover:text-hv-primary ${
        props.align === "right" ? "flex-row-reverse" : ""
      }`}
    >
      <span>{props.label}</span>
      <span class="flex size-4 items-center justify-center">{active && <Mark class="size-3" data-mark={props.order.direction} />}</span>
    </button>
  );
}

function firstCharacter(name: string): string {
  const code = name.codePointAt(0);
  return code === undefined ? "" : String.fromCodePoint(code).toUpperCase();
}

// Figures end under their header labels, which sit 1rem inside their cells.
const mono = "font-mono tabular-nums text-right py-2.5 pr-4";

// A row redraws only when its own figures change, which keeps a sample of a thousand processes cheap.
const ProcessRow = memo(
  function ProcessRow({ process, formatBytes }: { process: ProcessInfo; formatBytes: FormatBytes }) {
    return (
      <tr class="border-b border-hv-border-subtle/50 hover:bg-hv-surface-hover">
        <td class="px-2 py-2.5">
          <div class="flex items-center gap-2">
            <span class="flex size-5 shrink-0 items-center justify-center rounded bg-hv-bg-secondary text-[10px] font-medium text-hv-text-muted">
              {firstCharacter(process.name)}
            </span>
            <span class="max-w-[200px] truncate font-medium text-hv-text-main" title={process.name}>
              {process.name}
            </span>
          </div>
        </td>
        <td class="py-2.5">
          <span class="mx-auto flex size-5 items-center justify-center rounded-full bg-hv-success/10">
            <span class="size-2 rounded-full bg-hv-success" />
          </span>
        </td>
        <td class={`${mono} ${cpuColorClass(process.cpu)}`}>{percent(process.cpu)}</td>
        <td class={`${mono} text-hv-text-secondary`}>{formatBytes(process.memory)}</td>
        <td class={`${mono} text-hv-text-muted`}>0 MB/s</td>
        <td class={`${mono} text-hv-text-muted`}>0 Mbps</td>
      </tr>
    );
  },
  (a, b) =>
    a.formatBytes === b.formatBytes &&
    a.process.pid === b.process.pid &&
    a.process.name === b.process.name &&
    a.process.cpu === b.process.cpu &&
    a.process.memory === b.process.memory,
);

export function ProcessesView({ processes, formatBytes }: ProcessesViewProps) {
  const [order, setOrder] = useState<SortOrder>(DEFAULT_SORT);
  const [query, setQuery] = useState("");
  const rows = useMemo(() => deriveRows(processes, query, order), [processes, query, order]);
  const summary = summarize(processes);
  const onSort = (field: SortField) => setOrder((current) => nextSort(current, field));
  const th = "py-3 px-4 font-medium";

  return (
    <div class="absolute inset-0 flex flex-col overflow-hidden p-6" data-testid="processes-view">
      <div class="flex shrink-0 items-center justify-between gap-6 rounded-t-xl border-b border-hv-border-subtle bg-hv-surface px-6 py-4">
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
              <div class={`text-lg font-semibold tabular-nums ${color}`} data-testid={`summary-${label.toLowerCase()}`}>
                {value}
              </div>
            </div>
          ))}
        </div>
        <div class="relative">
          <Search class="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-hv-text-muted" />
          <input
            type="text"
            value={query}
            onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
            placeholder="Find a process..."
            aria-label="Find a process"
            spellcheck={false}
            class="w-64 rounded-lg border border-hv-border bg-hv-bg-main py-2 pl-9 pr-8 text-sm text-hv-text-main placeholder:text-hv-text-muted focus:border-hv-primary focus:outline-none focus:ring-1 focus:ring-hv-primary/20"
          />
          {query !== "" && (
            <button
              type="button"
              aria-label="Clear the search"
              onClick={() => setQuery("")}
              class="absolute right-2 top-1/2 -translate-y-1/2 rounded p-1 hover:bg-hv-surface"
            >
              <X class="size-3 text-hv-text-muted" />
            </button>
          )}
        </div>
      </div>
      <div class="min-h-0 flex-1 overflow-hidden rounded-b-xl border border-t-0 border-hv-border-subtle bg-hv-surface">
        <div class="h-full overflow-y-auto" data-testid="process-scroll">
          <table class="w-full border-collapse text-left">
            <thead class="sticky top-0 z-10 bg-hv-surface text-xs uppercase text-hv-text-muted">
              <tr class="border-b border-hv-border-subtle">
                <th class={th}>
                  <SortHeader field="name" label="Name" order={order} onSort={onSort} />
                </th>
                <th class="w-20 px-2 py-3 text-center font-medium">Status</th>
                <th class={`${th} text-right`}>
                  <SortHeader field="cpu" label="CPU" align="right" order={order} onSort={onSort} />
                </th>
                <th class={`${th} text-right`}>
                  <SortHeader field="memory" label="Memory" align="right" order={order} onSort={onSort} />
                </th>
                <th class={`${th} w-24 text-right`}>Disk</th>
                <th class={`${th} w-24 text-right`}>Network</th>
              </tr>
            </thead>
            <tbody class="text-sm">
              {rows.length === 0 ? (
                <tr>
                  <td colSpan={6} class="py-8 text-center text-sm text-hv-text-muted" data-testid="empty-row">
                    {query !== "" ? "No processes found" : ""}
                  </td>
                </tr>
              ) : (
                rows.map((p) => <ProcessRow key={p.pid} process={p} formatBytes={formatBytes} />)
              )}
            </tbody>
          </table>
        </div>
      </div>
    </div>
  );
}
