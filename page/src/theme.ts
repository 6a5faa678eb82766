import { useEffect, useState } from "preact/hooks";

/**
 * The theme flag, dark at every start, and the function that flips it. The root element carries
 * the class `dark` while it is set: the palettes and the history charts key on that class.
 */
export function useTheme(): [isDark: boolean, toggle: () => void] {
  const [isDark, setIsDark] = useState(true);
  useEffect(() => {
    document.documentElement.classList.toggle("dark", isDark);
  }, [isDark]);
  return [isDark, () => setIsDark((dark) => !dark)];
}
