// The charts' colours. They keep their own values instead of reading the page's variables, and
// follow the root's class `dark` to choose between the two sets.
import { useEffect, useState } from "preact/hooks";

export interface ChartPalette {
  primary: string;
  secondary: string;
  /** A device chart's two directions: --success and --accent, two hues in either theme. */
  incoming: string;
  outgoing: string;
  grid: string;
  textSecondary: string;
  tooltipBg: string;
  tooltipBorder: string;
  tooltipText: string;
  tooltipShadow: string;
}

export const CHART_PALETTES: Record<"light" | "dark", ChartPalette> = {
  light: {
    primary: "#212529",
    secondary: "#495057",
    incoming: "#2d7d32",
    outgoing: "#0969da",
    grid: "#e9ecef",
    textSecondary: "#495057",
    tooltipBg: "#ffffff",
    tooltipBorder: "#dee2e6",
    tooltipText: "#212529",
    tooltipShadow: "0 2px 8px rgba(0, 0, 0, 0.1)",
  },
  dark: {
    primary: "#ffffff",
    secondary: "#c9d1d9",
    incoming: "#238636",
    outgoing: "#58a6ff",
    grid: "#30363d",
    textSecondary: "#c9d1d9",
    tooltipBg: "#0d1117",
    tooltipBorder: "#30363d",
    tooltipText: "#f0f6fc",
    tooltipShadow: "0 2px 8px rgba(0, 0, 0, 0.4)",
  },
};

function rootIsDark(): boolean {
  return document.documentElement.classList.contains("dark");
}

/** Follows the class `dark` of the root element for as long as the chart is shown. */
export function useRootDark(): boolean {
  const [dark, setDark] = useState(rootIsDark);
  useEffect(() => {
    const observer = new MutationObserver(() => setDark(rootIsDark()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    setDark(rootIsDark());
    return () => observer.disconnect();
  }, []);
  return dark;
}

/** The palette of the theme on screen. */
export function useChartPalette(): ChartPalette {
  return CHART_PALETTES[useRootDark() ? "dark" : "light"];
}
