import { useLayoutEffect, useRef } from "preact/hooks";

export interface RingGaugeProps {
  value: number;
  color: string;
  size?: number;
}

const STROKE = 8;
const DURATION_MS = 500;
// The web view renders in software, and every drawn frame costs the same whatever changed: a
// CSS transition draws 30 frames per change, these steps draw 10, and the eye sees the same sweep.
const STEP_MS = 50;
// Below half a pixel of arc a change is invisible; it is drawn at once.
const INVISIBLE_PX = 0.5;

/** cubic-bezier(0.4, 0, 0.2, 1), the page's standard transition curve: progress at time t. */
export function standardEase(t: number): number {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const bx = (s: number) => 3 * (1 - s) * (1 - s) * s * 0.4 + 3 * (1 - s) * s * s * 0.2 + s * s * s;
  const by = (s: number) => 3 * (1 - s) * s * s + s * s * s;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (bx(mid) < t) lo = mid;
    else hi = mid;
  }
  return by((lo + hi) / 2);
}

/** The arc is one lasting circle, so a new value sweeps from the old one; a new colour fades. */
export function RingGauge({ value, color, size = 120 }: RingGaugeProps) {
  const r = (size - STROKE) / 2;
  const c = size / 2;
  const circumference = 2 * Math.PI * r;
  const target = circumference - (value / 100) * circumference;
  const arcRef = useRef<SVGCircleElement>(null);
  const drawn = useRef<number | null>(null);

  // Before the browser paints: the first value is drawn as it is, later ones sweep over 500 ms.
  useLayoutEffect(() => {
    const arc = arcRef.current;
    if (!arc) return;
    const draw = (offset: number) => {
      arc.style.strokeDashoffset = `${offset}`;
      drawn.current = offset;
    };
    const from = drawn.current;
    if (from === null || !Number.isFinite(from) || Math.abs(target - from) < INVISIBLE_PX) {
      draw(target);
      return;
    }
    const start = performance.now();
    const timer = setInterval(() => {
      const t = Math.min(1, (performance.now() - start) / DURATION_MS);
      draw(from + (target - from) * standardEase(t));
      if (t >= 1) clearInterval(timer);
    }, STEP_MS);
    // A newer value takes over from wherever the sweep has got to.
    return () => clearInterval(timer);
  }, [target]);

  return (
    <svg
      width={size}
      height={size}
      viewBox={`0 0 ${size} ${size}`}
      class="-rotate-90"
      aria-hidden="true"
    >
      <circle
        cx={c}
        cy={c}
        r={r}
        fill="none"
        stroke-width={STROKE}
        style={{ stroke: "var(--bg-secondary)" }}
      />
      <circle
        ref={arcRef}
        data-role="arc"
        cx={c}
        cy={c}
        r={r}
        fill="none"
        stroke-width={STROKE}
        stroke-linecap="round"
        stroke-dasharray={`${circumference} ${circumference}`}
        style={{ stroke: color, transition: "stroke 500ms cubic-bezier(0.4, 0, 0.2, 1)" }}
      />
    </svg>
  );
}
