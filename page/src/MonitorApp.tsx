import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { LucideIcon } from "lucide-preact";
import { LayoutDashboard, Monitor, Moon, Server, Sun } from "lucide-preact";
import { invoke, listen, type Unlisten } from "./bridge";
import { formatBytes, percent } from "./format";
import {
  historyTime,
  initialMetricsState,
  intakeHistory,
  intakeSample,
  METRICS_EVENT,
  METRICS_HISTORY_EVENT,
  numberField,
  processList,
  sampleDate,
  type MetricsState,
  type SystemMetrics,
} from "./metrics";
import { listenWindowVisibility, pageVisibility } from "./visibility";
import { DashboardView } from "./views/DashboardView";
import { ResourcesView } from "./views/ResourcesView";
import { ProcessesView } from "./views/ProcessesView";
import { KeptView } from "./KeptView";
import logoWhite from "./assets/logo-white.png";
import logoBlack from "./assets/logo-black.png";

export type ViewId = "dashboard" | "resources" | "processes";

export const PAGE_VERSION = "v1.0.1";

/** The application command that tells the native side which view is shown. */
export const SET_SHOWN_VIEW = "set_shown_view";

interface NavTabProps {
  id: ViewId;
  label: string;
  icon: LucideIcon;
  isActive: boolean;
  onSelect: (id: ViewId) => void;
}

export function NavTab({ id, label, icon: Icon, isActive, onSelect }: NavTabProps) {
  return (
    <button
      type="button"
      aria-current={isActive ? "page" : undefined}
      onClick={() => onSelect(id)}
      class={`flex items-center gap-2 rounded-lg px-4 py-2 text-sm font-medium transition-all duration-150 ${
        isActive
          ? "bg-hv-primary/10 text-hv-primary"
          : "text-hv-text-secondary hover:bg-hv-bg-main/50 hover:text-hv-text-main"
      }`}
    >
      <Icon class="size-4" />
      {label}
    </button>
  );
}

const TABS: { id: ViewId; label: string; icon: NavTabProps["icon"] }[] = [
  { id: "dashboard", label: "Dashboard", icon: LayoutDashboard },
  { id: "resources", label: "Resources", icon: Monitor },
  { id: "processes", label: "Processes", icon: Server },
];

/**
 * One subscription for the life of the page: `start` subscribes and resolves to the function that
 * ends it. If the page goes away before the subscription is in place, it is ended as soon as it
 * is, so no handler stays registered with the native side. Without one, the page keeps its zeros.
 */
function subscribe(start: () => Promise<Unlisten>): () => void {
  let disposed = false;
  let stop: Unlisten | null = null;
  start().then(
    (end) => {
      if (disposed) end().catch(() => {});
      else stop = end;
    },
    () => {},
  );
  return () => {
    disposed = true;
    stop?.().catch(() => {});
  };
}

export function MonitorApp() {
  const [isDark, setIsDark] = useState(true);
  const [activeView, setActiveView] = useState<ViewId>("dashboard");
  const [store, setStore] = useState<MetricsState>(initialMetricsState);

  useEffect(() => {
    document.documentElement.classList.toggle("dark", isDark);
  }, [isDark]);

  // The native side gathers the costly figures (processor frequency, the process list, every
  // process's I/O) only for the view that shows them, and reads no process while the page is
  // hidden.
  const shownView = useRef(activeView);
  const tellShown = (view: ViewId, shown: boolean) => {
    invoke(SET_SHOWN_VIEW, { view, shown }).catch(() => {
      // Without the command the native side reads what it always reads; nothing to do.
    });
  };

  // Every sample is taken in, but drawn only while the page is shown: the native side holds the
  // samples of a hidden page and sends them together, each with its time, the moment it is shown
  // again, followed by a whole new sample; the page takes them all into its histories and draws
  // the latest state once.
  const latest = useRef<MetricsState>(initialMetricsState);
  useEffect(
    () =>
      pageVisibility.watch((shown) => {
        tellShown(shownView.current, shown);
        if (shown) setStore(latest.current);
      }),
    [],
  );

  useEffect(() => {
    let live = true;
    const stops = [
      subscribe(() =>
        listen<SystemMetrics>(METRICS_EVENT, (event) => {
          const sample = event.payload;
          if (!live || sample === null || typeof sample !== "object") return;
          const taken = historyTime(sampleDate(sample, new Date()));
          latest.current = intakeSample(latest.current, sample, taken);
          if (pageVisibility.shown()) setStore(latest.current);
        }),
      ),
      subscribe(() =>
        listen<unknown>(METRICS_HISTORY_EVENT, (event) => {
          if (!live) return;
          latest.current = intakeHistory(latest.current, event.payload, new Date());
          if (pageVisibility.shown()) setStore(latest.current);
        }),
      ),
      subscribe(() => listenWindowVisibility()),
    ];
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, []);

  useEffect(() => {
    shownView.current = activeView;
    tellShown(activeView, pageVisibility.shown());
  }, [activeView]);

  const { metrics } = store;
  // A view is built when first shown and kept from then on (see KeptView).
  const visited = useRef(new Set<ViewId>());
  visited.current.add(activeView);
  const views: Record<ViewId, () => preact.JSX.Element> = {
    dashboard: () => (
      <DashboardView
        cpuUsage={numberField(metrics, "cpu_usage")}
        ramUsed={numberField(metrics, "ram_used")}
        ramTotal={numberField(metrics, "ram_total")}
        netRx={numberField(metrics, "net_rx_speed")}
        netTx={numberField(metrics, "net_tx_speed")}
        formatBytes={formatBytes}
        isDark={isDark}
      />
    ),
    resources: () => (
      <ResourcesView
        metrics={metrics}
        cpuHistory={store.cpuHistory}
        ramHistory={store.ramHistory}
        processorHistories={store.processorHistories}
        formatBytes={formatBytes}
      />
    ),
    processes: () => <ProcessesView processes={processList(metrics)} formatBytes={formatBytes} />,
  };
  // The same element while the theme and the view stay, so that a sample does not redraw it.
  const header = useMemo(
    () => (
      <header class="relative z-10 flex contain-content h-12 shrink-0 items-center justify-between border-b border-hv-border-subtle bg-hv-surface px-4">
        <div class="flex items-center gap-6">
          <img src={isDark ? logoWhite : logoBlack} alt="HALVIX" class="h-6 w-auto" />
          <nav class="flex items-center gap-1">
            {TABS.map((tab) => (
              <NavTab
                key={tab.id}
                {...tab}
                isActive={activeView === tab.id}
                onSelect={setActiveView}
              />
            ))}
          </nav>
        </div>
        <button
          type="button"
          aria-label={isDark ? "Switch to the light theme" : "Switch to the dark theme"}
          title={isDark ? "Light theme" : "Dark theme"}
          onClick={() => setIsDark((dark) => !dark)}
          class="rounded-lg p-2 text-hv-text-secondary transition-colors duration-150 hover:bg-hv-bg-main hover:text-hv-primary"
        >
          {isDark ? <Sun class="size-4" /> : <Moon class="size-4" />}
        </button>
      </header>
    ),
    [isDark, activeView],
  );

  return (
    <div class="flex h-screen w-screen select-none flex-col overflow-hidden bg-hv-bg-main font-sans text-hv-text-main">
      {header}

      <main class="relative flex-1 overflow-hidden bg-hv-bg-secondary">
        {TABS.filter((tab) => visited.current.has(tab.id)).map((tab) => (
          <KeptView key={tab.id} shown={activeView === tab.id} view={views[tab.id]} />
        ))}
      </main>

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
    </div>
  );
}
