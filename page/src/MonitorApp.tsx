import { useMemo, useState } from "preact/hooks";
import { formatBytes } from "./format";
import { batteryList, numberField, processList, sensorList } from "./metrics";
import { useMetricsStore } from "./metricsStore";
import type { ViewId } from "./protocol";
import { useShownViewReport } from "./shownView";
import { useAppShortcuts } from "./shortcuts";
import { useTheme } from "./theme";
import { useWindowVisibility } from "./visibility";
import { DashboardView } from "./views/DashboardView";
import { ResourcesView } from "./views/ResourcesView";
import { ProcessesView, type ShowRequest } from "./views/ProcessesView";
import { ProcessLinksContext, type ProcessLinks } from "./views/processLinks";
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
  const processes = processList(metrics);
  // A process named elsewhere (under a chart's point), to be shown in Processes; counted so that
  // asking twice for the same one shows it again.
  const [showing, setShowing] = useState<ShowRequest | null>(null);
  const links: ProcessLinks = useMemo(
    () => ({
      processes,
      open: (key) => {
        setShowing((old) => ({ key, count: (old?.count ?? 0) + 1 }));
        setActiveView("processes");
      },
    }),
    [processes],
  );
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
        sensors={sensorList(metrics)}
        batteries={batteryList(metrics)}
      />
    ),
    resources: () => (
      <ProcessLinksContext.Provider value={links}>
        <ResourcesView
          metrics={metrics}
          cpuHistory={store.cpuHistory}
          ramHistory={store.ramHistory}
          processorHistories={store.processorHistories}
          devices={store.devices}
          sensorHistories={store.sensorHistories}
          batteryHistories={store.batteryHistories}
          formatBytes={formatBytes}
        />
      </ProcessLinksContext.Provider>
    ),
    processes: () => (
      <ProcessesView
        processes={processes}
        cpuUsage={numberField(metrics, "cpu_usage")}
        formatBytes={formatBytes}
        show={showing}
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
