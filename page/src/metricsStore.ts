import { useEffect, useRef, useState } from "preact/hooks";
import {
  historyTime,
  initialMetricsState,
  intakeHistory,
  intakeSample,
  sampleDate,
  type MetricsState,
  type SystemMetrics,
} from "./metrics";
import { METRICS_EVENT, METRICS_HISTORY_EVENT } from "./protocol";
import { useNativeEvent } from "./useNativeEvent";
import { pageVisibility } from "./visibility";

/**
 * The page's one store: the latest sample and its histories, fed by the two sample events.
 *
 * Every sample is taken in, but drawn only while the page is shown: the native side holds the
 * samples of a hidden page and sends them together, each with its time, the moment it is shown
 * again, followed by a whole new sample; the page takes them all into its histories and draws
 * the latest state once.
 */
export function useMetricsStore(): MetricsState {
  const [store, setStore] = useState<MetricsState>(initialMetricsState);
  const latest = useRef<MetricsState>(initialMetricsState);
  useEffect(
    () =>
      pageVisibility.watch((shown) => {
        if (shown) setStore(latest.current);
      }),
    [],
  );
  const take = (next: MetricsState) => {
    latest.current = next;
    if (pageVisibility.shown()) setStore(next);
  };
  useNativeEvent<SystemMetrics>(METRICS_EVENT, (sample) => {
    if (sample === null || typeof sample !== "object") return;
    const taken = historyTime(sampleDate(sample, new Date()));
    take(intakeSample(latest.current, sample, taken));
  });
  useNativeEvent<unknown>(METRICS_HISTORY_EVENT, (samples) =>
    take(intakeHistory(latest.current, samples, new Date())),
  );
  return store;
}
