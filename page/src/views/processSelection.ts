// How the keyboard moves the table's selection.

/** The index that a key press moves the selection to, or null when the key does not move it. */
export function movedIndex(
  key: string,
  current: number,
  count: number,
  page: number,
): number | null {
  if (count === 0) return null;
  const last = count - 1;
  // With nothing selected yet, every movement starts from the edge it moves away from.
  switch (key) {
    case "ArrowDown":
      return current < 0 ? 0 : Math.min(last, current + 1);
    case "ArrowUp":
      return current < 0 ? last : Math.max(0, current - 1);
    case "PageDown":
      return Math.min(last, Math.max(current, 0) + page);
    case "PageUp":
      return Math.max(0, (current < 0 ? last : current) - page);
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}
