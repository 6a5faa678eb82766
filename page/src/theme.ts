import { useEffect, useState } from "preact/hooks";
import { invoke } from "./bridge";
import { WINDOW_SET_THEME } from "./protocol";

/**
 * The theme flag, dark at every start, and the function that flips it. The root element carries
 * the class `dark` while it is set: the palettes and the history charts key on that class. The
 * window hears of each theme, the first one included.
 */
export function useTheme(): [isDark: boolean, toggle: () => void] {
  const [isDark, setIsDark] = useState(true);
  useEffect(() => {
    document.documentElement.classList.toggle("dark", isDark);
    invoke(WINDOW_SET_THEME, { dark: isDark }).catch(() => {
      // Without the command the window keeps its own background; the page looks the same.
    });
  }, [isDark]);
  return [isDark, () => setIsDark((dark) => !dark)];
}
