export interface RingGaugeProps {
  value: number;
  color: string;
  size?: number;
}

const STROKE = 8;

/** The arc is one lasting circle, so a new value or colour animates from the old one. */
export function RingGauge({ value, color, size = 120 }: RingGaugeProps) {
  const r = (size - STROKE) / 2;
  const c = size / 2;
  const circumference = 2 * Math.PI * r;
  return (
    <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} class="-rotate-90" aria-hidden="true">
      <circle cx={c} cy={c} r={r} fill="none" stroke-width={STROKE} style={{ stroke: "var(--bg-secondary)" }} />
      <circle
        data-role="arc"
        cx={c}
        cy={c}
        r={r}
        fill="none"
        stroke-width={STROKE}
        stroke-linecap="round"
        stroke-dasharray={`${circumference} ${circumference}`}
        style={{
          stroke: color,
          strokeDashoffset: circumference - (value / 100) * circumference,
          transition: "stroke-dashoffset 500ms cubic-bezier(0.4, 0, 0.2, 1), stroke 500ms cubic-bezier(0.4, 0, 0.2, 1)",
        }}
      />
    </svg>
  );
}
