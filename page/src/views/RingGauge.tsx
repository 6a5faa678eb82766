import { useLayoutEffect, useRef } from "preact/hooks";
import { sweep } from "./gaugeSweep";

export interface RingGaugeProps {
  value: number;
  color: string;
  size?: number;
}

const STROKE = 8;
// A change that moves the arc's end by less than the stroke is wide (about two points of the ring:
// an idle machine's load moves by that much at most samples) reads as a tick, not as a sweep: it
// is drawn at once, in one frame. Each step of a sweep is a frame the web view paints in software
// and the window draws again, both processes' largest cost on a shown Dashboard.
export const SWEPT_FROM_PX = STROKE;

/** The arc is one lasting circle, so a new value sweeps from the old one; a new colour fades. */
export function RingGauge({ value, color, size = 120 }: RingGaugeProps) {
  const r = (size - STROKE) / 2;
  const c = size / 2;
  const circumference = 2 * Math.PI * r;
  const target = circumference - (value / 100) * circumference;
  const arcRef = useRef<SVGCircleElement>(null);
  const drawn = useRef<number | null>(null);

  // Before the browser paints: the first value is drawn as it is, later large ones sweep over 500 ms.
  useLayoutEffect(() => {
    const arc = arcRef.current;
    if (!arc) return;
    const draw = (offset: number) => {
      arc.style.strokeDashoffset = `${offset}`;
      drawn.current = offset;
    };
    const from = drawn.current;
    if (from === null || !Number.isFinite(from) || Math.abs(target - from) < SWEPT_FROM_PX) {
      draw(target);
      return;
    }
    // A newer value takes over from wherever the sweep has got to.
    return sweep(from, target, draw);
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
