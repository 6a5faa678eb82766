// What naming each sample's three largest users costs the page, at 3,000 processes: the one pass
// of sampleLeaders against the intake alone (the event's JSON text parsed and taken into the
// store, leaders included), and, for scale, against sorting the list once. Medians over 200
// samples after 50 to warm up, all in this one run. Not a test.
import { sampleLeaders } from "../src/leaders";
import { initialMetricsState, intakeSample, type MetricsState } from "../src/metrics";
import { makeSample, manyProcesses } from "../tests/support/samples";

const PROCESSES = 3000;
const WARMUP = 50;
const MEASURED = 200;
/** The leaders may cost this share of the intake. */
const GOAL_RATIO = 0.05;

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b);
  return (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
}

function main() {
  const texts = Array.from({ length: WARMUP + MEASURED }, (_, i) =>
    JSON.stringify(
      makeSample({ cpu_usage: 10 + (i % 7), all_processes: manyProcesses(PROCESSES, i) }),
    ),
  );
  let state: MetricsState = initialMetricsState;
  const intake: number[] = [];
  const leaders: number[] = [];
  const sorted: number[] = [];
  let kept = 0; // read, so that no step is optimised away
  texts.forEach((text, i) => {
    const t0 = performance.now();
    const sample = JSON.parse(text);
    state = intakeSample(state, sample, `t${i}`);
    const t1 = performance.now();
    kept += sampleLeaders(sample)!.cpu.list.length;
    const t2 = performance.now();
    kept += [...sample.all_processes].sort((a, b) => b.cpu - a.cpu).length;
    const t3 = performance.now();
    if (i < WARMUP) return;
    intake.push(t1 - t0);
    leaders.push(t2 - t1);
    sorted.push(t3 - t2);
  });
  const [a, b, c] = [median(intake), median(leaders), median(sorted)];
  const ratio = b / a;
  console.log(`leaders of a sample, ${PROCESSES} processes (n=${MEASURED}, kept ${kept}):`);
  console.log(`  intake (parse + store, leaders included) median ${a.toFixed(3)} ms`);
  console.log(`  leaders alone median ${b.toFixed(3)} ms; one sort by cpu ${c.toFixed(3)} ms`);
  console.log(
    `  leaders / intake: ${ratio.toFixed(3)} (goal <= ${GOAL_RATIO}: ${ratio <= GOAL_RATIO ? "met" : "NOT met"}); leaders / sort: ${(b / c).toFixed(3)}`,
  );
}

main();
