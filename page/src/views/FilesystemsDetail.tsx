// The Filesystems form: one row per mounted filesystem with its use, sortable by each column.
import { useState } from "preact/hooks";
import { FolderTree, Lock } from "lucide-preact";
import { percent, type FormatBytes } from "../format";
import type { FilesystemInfo } from "../metrics";
import type { DeviceEntry } from "./DeviceDetail";
import { cardClass, DetailPanel } from "./ResourceDetail";
import {
  FULL_WARNING_PERCENT,
  nextSort,
  sortFilesystems,
  usePercent,
  type FilesystemColumn,
  type FilesystemSort,
} from "./filesystemTable";

export const FILESYSTEMS = "filesystems";
const ICON = <FolderTree class="size-4" />;
// A lock, not a word: it fits beside the mount point in the narrow window, and says its word to
// a screen reader and under the pointer.
const READ_ONLY = (
  <span class="shrink-0 text-hv-text-secondary" title="Read-only" data-testid="read-only">
    <Lock class="size-3" aria-hidden="true" />
    <span class="sr-only">read-only</span>
  </span>
);

// At 800 px the type's share fits "fuseblk" and "squashfs" whole; the figures need less.
const HEADS: { column: FilesystemColumn; text: string; right: boolean; width: string }[] = [
  { column: "mount_point", text: "Mount point", right: false, width: "w-[26%]" },
  { column: "type", text: "Type", right: false, width: "w-[12%]" },
  { column: "size", text: "Size", right: true, width: "w-[14%]" },
  { column: "used", text: "Used", right: true, width: "w-[15%]" },
  { column: "available", text: "Available", right: true, width: "w-[15%]" },
  { column: "use", text: "Use", right: false, width: "w-[18%]" },
];

const FIGURE_CELL = "whitespace-nowrap py-2 pr-3 text-right text-[13px] tabular-nums";

function fullest(list: FilesystemInfo[]): number | null {
  let top: number | null = null;
  for (const fs of list) {
    const use = usePercent(fs);
    if (use !== null && (top === null || use > top)) top = use;
  }
  return top;
}

export function filesystemsEntry(list: FilesystemInfo[]): DeviceEntry {
  const top = fullest(list);
  return {
    label: "Filesystems",
    sublabel: `${list.length} mounted`,
    value: top === null ? "--" : `Fullest ${percent(top)}`,
    icon: ICON,
  };
}

/**
 * The bar carries the warning colour; its figure stays in the main text colour, bold when full,
 * as the grey of the warning is too faint for small text on the dark surface.
 */
function UseCell(props: { fs: FilesystemInfo }) {
  const use = usePercent(props.fs);
  const full = use !== null && use > FULL_WARNING_PERCENT;
  return (
    <div class="flex items-center gap-2" data-full={full ? "" : undefined}>
      <div class="h-2 min-w-0 flex-1 overflow-hidden rounded bg-hv-bg-secondary" aria-hidden="true">
        <div
          class={`h-full ${full ? "bg-hv-warning" : "bg-hv-primary"}`}
          style={{ width: `${use ?? 0}%` }}
          data-testid="use-fill"
        />
      </div>
      <span
        class={`w-10 shrink-0 text-right text-xs tabular-nums text-hv-text-main ${full ? "font-bold" : ""}`}
        data-testid="use-percent"
      >
        {use === null ? "--" : percent(use)}
      </span>
    </div>
  );
}

function FilesystemRow(props: { fs: FilesystemInfo; formatBytes: FormatBytes }) {
  const { fs } = props;
  const bytes = (value: number | null) => (value === null ? "--" : props.formatBytes(value));
  return (
    <tr class="border-t border-hv-border-subtle" data-testid="filesystem-row">
      <th scope="row" class="py-2 pr-2 text-left font-normal">
        <div class="flex min-w-0 items-center gap-1.5">
          <span class="truncate font-medium text-hv-text-main" title={fs.mount_point}>
            {fs.mount_point}
          </span>
          {fs.read_only && READ_ONLY}
        </div>
        <div class="truncate text-xs text-hv-text-muted" title={fs.device}>
          {fs.device}
        </div>
      </th>
      <td class="truncate py-2 pr-2 text-hv-text-secondary" title={fs.type}>
        {fs.type}
      </td>
      <td class={FIGURE_CELL}>{bytes(fs.size)}</td>
      <td class={FIGURE_CELL}>{bytes(fs.used)}</td>
      <td class={FIGURE_CELL}>{bytes(fs.available)}</td>
      <td class="py-2">
        <UseCell fs={fs} />
      </td>
    </tr>
  );
}

function SortHead(props: {
  head: (typeof HEADS)[number];
  sort: FilesystemSort;
  onSort: (column: FilesystemColumn) => void;
}) {
  const { head, sort } = props;
  const active = sort.column === head.column;
  const order = active ? (sort.descending ? "descending" : "ascending") : undefined;
  return (
    <th
      scope="col"
      class={`${head.width} whitespace-nowrap pb-2 font-normal ${head.right ? "pr-3" : "pr-2"}`}
      aria-sort={order}
    >
      <button
        type="button"
        class={`w-full ${head.right ? "text-right" : "text-left"} ${active ? "font-medium text-hv-text-main" : "hover:text-hv-text-main"}`}
        onClick={() => props.onSort(head.column)}
      >
        {head.text}
        {active && <span aria-hidden="true">{sort.descending ? " ▾" : " ▴"}</span>}
      </button>
    </th>
  );
}

export function FilesystemsDetail(props: {
  filesystems: FilesystemInfo[];
  formatBytes: FormatBytes;
}) {
  const [sort, setSort] = useState<FilesystemSort>({ column: "mount_point", descending: false });
  const rows = sortFilesystems(props.filesystems, sort);
  return (
    <DetailPanel testId="detail-filesystems" name="Filesystems" figure={`${rows.length} mounted`}>
      <div class={cardClass}>
        <table class="w-full table-fixed text-sm" data-testid="filesystem-table">
          <caption class="sr-only">Mounted filesystems and their use</caption>
          <thead>
            <tr class="text-xs text-hv-text-muted">
              {HEADS.map((head) => (
                <SortHead
                  key={head.column}
                  head={head}
                  sort={sort}
                  onSort={(column) => setSort((s) => nextSort(s, column))}
                />
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((fs) => (
              <FilesystemRow key={fs.mount_point} fs={fs} formatBytes={props.formatBytes} />
            ))}
          </tbody>
        </table>
      </div>
    </DetailPanel>
  );
}
