import { useMemo, useState } from "preact/hooks";
import { formatBytes } from "./format";
import { numberField, processList } from "./metrics";
import { useMetricsStore } from "./metricsStore";
import type { ViewId } from "./protocol";
import { useShownViewReport } from "./shownView";
import { useAppShortcuts } from "./shortcuts";
import { useTheme } from "./theme";
import { useWindowVisibility } from "./visibility";
import { DashboardView } from "./views/DashboardView";
import { ResourcesView } from "./views/ResourcesView";
import { ProcessesView } from "./views/ProcessesView";
import { Footer } from "./Footer";
import { Header } from "./Header";
import { KeptViews } from "./KeptView";

/** The page's root: the store, the frame around the views, and which view is shown. */
export function MonitorApp() {
  const [isDark, toggleTheme] = useTheme();
  const [activeView, setActiveView] = useState<ViewId>("dashboard");
  const store = useMetricsStore();
  useWindowVisibility();
  useShownViewReport(activeView);
  useAppShortcuts(setActiveView);

  const { metrics } = store;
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
        devices={store.devices}
        formatBytes={formatBytes}
      />
    ),
    processes: () => (
      <ProcessesView
        processes={processList(metrics)}
        cpuUsage={numberField(metrics, "cpu_usage")}
        formatBytes={formatBytes}
      />
    ),
  };
  // The same element while the theme and the view stay, so that a sample does not redraw it.
  const header = useMemo(
    () => (
      <Header
        isDark={isDark}
        activeView={activeView}
        onSelect={setActiveView}
        onToggleTheme={toggleTheme}
      />
    ),
    [isDark, activeView],
  );

  return (
    <div class="flex h-screen w-screen select-none flex-col overflow-hidden bg-hv-bg-main font-sans text-hv-text-main">
      {header}
      <main class="relative flex-1 overflow-hidden bg-hv-bg-secondary">
        <KeptViews shown={activeView} views={views} />
      </main>
      <Footer metrics={metrics} />
    </div>
  );
}
