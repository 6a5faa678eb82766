// The layers of a chart's drawing, each from the geometry worked out for it: value axis and grid,
// time axis, the series' gradients and shapes, and the hovered point's cursor.
import type { ChartPalette } from "./chartPalette";
import type { ValueScale } from "./chartScale";
import {
  FONT,
  LABEL_GAP,
  TICK_FONT_PX,
  TIME_AXIS_HEIGHT,
  type Geometry,
  type Hovered,
  type PlotBox,
  type PlotSeries,
} from "./chartGeometry";

function ValueAxis(props: { g: Geometry; box: PlotBox; scale: ValueScale; palette: ChartPalette }) {
  const { g, box, scale, palette } = props;
  return (
    <>
      <g data-role="grid">
        {g.ticks.map((t) => (
          <line
            key={t}
            x1={box.left}
            x2={box.right}
            y1={g.y(t)}
            y2={g.y(t)}
            stroke={palette.grid}
            stroke-opacity={0.4}
            stroke-dasharray="2 2"
          />
        ))}
      </g>
      <g
        data-role="y-ticks"
        font-size={TICK_FONT_PX}
        font-family={FONT}
        fill={palette.textSecondary}
        text-anchor="end"
      >
        {g.ticks.map((t) => (
          <text key={t} x={box.left - LABEL_GAP} y={g.y(t)} dy="0.32em">
            {scale.label(t)}
          </text>
        ))}
      </g>
    </>
  );
}

function TimeAxis(props: {
  g: Geometry;
  box: PlotBox;
  labels: readonly { slot: number; text: string }[];
  palette: ChartPalette;
}) {
  const { g, box, labels, palette } = props;
  const last = labels.length - 1;
  return (
    <g data-role="x-ticks" font-size={TICK_FONT_PX} font-family={FONT} fill={palette.textSecondary}>
      {labels.map((l, i) => (
        <text
          key={l.text}
          x={g.x(l.slot)}
          y={box.bottom + TIME_AXIS_HEIGHT - 2}
          text-anchor={i === 0 ? "start" : i === last ? "end" : "middle"}
        >
          {l.text}
        </text>
      ))}
    </g>
  );
}

function Gradient(props: { s: PlotSeries; box: PlotBox }) {
  const { s, box } = props;
  return (
    <linearGradient
      id={s.gradientId}
      gradientUnits="userSpaceOnUse"
      x1="0"
      y1={box.top}
      x2="0"
      y2={box.bottom}
    >
      <stop offset="5%" stop-color={s.color} stop-opacity={0.6} />
      <stop offset="95%" stop-color={s.color} stop-opacity={0.1} />
    </linearGradient>
  );
}

function SeriesShapes(props: { series: PlotSeries[]; g: Geometry }) {
  return (
    <>
      {props.series.map((s, i) => (
        <g key={s.gradientId}>
          <path
            data-role="area"
            d={props.g.paths[i].area}
            fill={`url(#${s.gradientId})`}
            fill-opacity={1}
            stroke="none"
          />
          <path
            data-role="line"
            d={props.g.paths[i].line}
            fill="none"
            stroke={s.color}
            stroke-width={2.5}
          />
        </g>
      ))}
    </>
  );
}

function Cursor(props: { hovered: Hovered; g: Geometry; box: PlotBox }) {
  const { hovered, g, box } = props;
  const x = g.x(hovered.slot);
  return (
    <g data-role="cursor" pointer-events="none">
      <line x1={x} x2={x} y1={box.top} y2={box.bottom} stroke="#ccc" />
      {hovered.points.map(({ series: s, point }) => (
        <circle
          key={s.gradientId}
          cx={x}
          cy={g.y(point.value)}
          r={4}
          fill={s.color}
          stroke="#fff"
          stroke-width={2}
        />
      ))}
    </g>
  );
}

/** What the drawing holds: gradients, then (when there is something to draw) axes, series, cursor. */
export function Drawing(props: {
  series: PlotSeries[];
  scale: ValueScale | null;
  palette: ChartPalette;
  timeLabels?: readonly { slot: number; text: string }[];
  box: PlotBox;
  g: Geometry | null;
  hovered: Hovered | null;
}) {
  const { series, scale, palette, timeLabels, box, g, hovered } = props;
  return (
    <>
      <defs>
        {series.map((s) => (
          <Gradient key={s.gradientId} s={s} box={box} />
        ))}
      </defs>
      {g && scale && (
        <>
          <ValueAxis g={g} box={box} scale={scale} palette={palette} />
          {timeLabels && <TimeAxis g={g} box={box} labels={timeLabels} palette={palette} />}
          <SeriesShapes series={series} g={g} />
          {hovered && <Cursor hovered={hovered} g={g} box={box} />}
        </>
      )}
    </>
  );
}
