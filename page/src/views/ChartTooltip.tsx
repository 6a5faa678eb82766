// The box beside the pointer that names the figures of the hovered point.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { ChartPalette } from "./chartPalette";
import { FONT } from "./chartGeometry";

const TOOLTIP_GAP = 10;

export interface TooltipLine {
  key: string;
  text: string;
  color: string;
}

/**
 * Sits 10px beside the pointer and flips to the other side rather than leave the chart's box
 * (`width` by `height`). It is placed after it has been laid out, hidden until then.
 */
export function ChartTooltip(props: {
  pointer: { x: number; y: number };
  width: number;
  height: number;
  lines: TooltipLine[];
  palette: ChartPalette;
}) {
  const { pointer, width, height, lines, palette } = props;
  const tipRef = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const text = lines.map((l) => l.text).join("\n");
  useLayoutEffect(() => {
    const tip = tipRef.current;
    if (!tip) return;
    const w = tip.offsetWidth;
    const h = tip.offsetHeight;
    let left = pointer.x + TOOLTIP_GAP;
    if (left + w > width) left = pointer.x - TOOLTIP_GAP - w;
    let top = pointer.y + TOOLTIP_GAP;
    if (top + h > height) top = pointer.y - TOOLTIP_GAP - h;
    left = Math.max(0, Math.min(left, width - w));
    top = Math.max(0, Math.min(top, height - h));
    setPos((old) => (old && old.left === left && old.top === top ? old : { left, top }));
  }, [pointer, width, height, text]);
  return (
    <div
      ref={tipRef}
      data-testid="chart-tooltip"
      class="pointer-events-none absolute"
      style={{
        left: `${pos?.left ?? 0}px`,
        top: `${pos?.top ?? 0}px`,
        visibility: pos ? "visible" : "hidden",
        background: palette.tooltipBg,
        border: `1px solid ${palette.tooltipBorder}`,
        borderRadius: "4px",
        color: palette.tooltipText,
        fontSize: "12px",
        fontFamily: FONT,
        padding: "8px 12px",
        boxShadow: palette.tooltipShadow,
        transition: "none",
      }}
    >
      {lines.map((l) => (
        <p
          key={l.key}
          class="whitespace-nowrap py-1 font-medium"
          style={{ color: l.color, transition: "none" }}
        >
          {l.text}
        </p>
      ))}
    </div>
  );
}
