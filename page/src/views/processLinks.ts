// How a view outside Processes names a process there: whether it still runs, and opening it.
import { createContext } from "preact";
import type { ProcessInfo } from "../metrics";
import type { ProcessKey } from "./processKey";

export interface ProcessLinks {
  /** The latest sample's processes. */
  processes: readonly ProcessInfo[];
  /** Shows Processes with this process selected and in view. */
  open: (key: ProcessKey) => void;
}

/** Absent (null) where no Processes view can be opened: the leaders are then listed without links. */
export const ProcessLinksContext = createContext<ProcessLinks | null>(null);
