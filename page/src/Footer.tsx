import { formatBytes, percent } from "./format";
import { numberField, type SystemMetrics } from "./metrics";

/** The page's own version, independent of the shell's. */
export const PAGE_VERSION = "v1.0.1";

/** Two live figures of the latest sample (none before the first) and the version. */
export function Footer({ metrics }: { metrics: SystemMetrics | null }) {
  return (
    <footer class="flex contain-content h-7 shrink-0 items-center justify-between border-t border-hv-border-subtle bg-hv-surface px-4 text-[11px] text-hv-text-muted">
      <div class="flex items-center gap-4 tabular-nums" data-testid="footer-status">
        {metrics && (
          <>
            <span>CPU: {percent(numberField(metrics, "cpu_usage"))}</span>
            <span>RAM: {formatBytes(numberField(metrics, "ram_used"))}</span>
          </>
        )}
      </div>
      <span>{PAGE_VERSION}</span>
    </footer>
  );
}
