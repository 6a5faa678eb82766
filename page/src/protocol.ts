// What the page and the native side call each other: the commands the page sends through the
// bridge and the events it listens to. The native side answers to these names, so they are
// written here once.

/** Shell commands: a subscription to a native event, and its end. */
export const EVENT_LISTEN = "plugin:event|listen";
export const EVENT_UNLISTEN = "plugin:event|unlisten";

/**
 * Tells the window the page's theme ({"dark": boolean}): it paints its own background and title
 * bar to match, so that nothing bright shows before or around a dark page.
 */
export const WINDOW_SET_THEME = "plugin:window|set_theme";

/** Closes the page's own window, as the user's Ctrl+W or Ctrl+Q asks. */
export const WINDOW_CLOSE = "plugin:window|request_close";

/** Application commands. */
export const GET_SYSTEM_INFO = "get_system_info";
export const END_PROCESS = "end_process";
/** Stop, continue or a chosen signal: {pid, start_time, action}, action "stop", "continue" or a
 * signal's name ("SIGHUP"). */
export const PROCESS_ACTION = "process_action";
/** A lower priority: {pid, start_time, priority}, 0 (normal) to 19 (lowest). */
export const PROCESS_PRIORITY = "process_priority";
/** The details of one process, read when asked: {pid, start_time}. */
export const PROCESS_DETAILS = "process_details";
/**
 * What a process holds, each list read when asked: {pid, start_time}. The answer is {ended: true}
 * once it has gone, else the list with `withheld`, null or the sentence shown above the list.
 */
export const PROCESS_FILES = "process_files";
export const PROCESS_CONNECTIONS = "process_connections";
export const PROCESS_MEMORY_MAPS = "process_memory_maps";
/** The opener's reveal: shows a file in the file manager's view of its folder. */
export const REVEAL_ITEM = "plugin:opener|reveal_item_in_dir";
/** Tells the native side which view is shown, and whether the page is. */
export const SET_SHOWN_VIEW = "set_shown_view";

/** The views, as the page and `set_shown_view` name them. */
export type ViewId = "dashboard" | "resources" | "processes";

/** Every sample of the page's view, each a whole record with the process list. */
export const METRICS_EVENT = "metrics-update";
/**
 * The samples taken while the page was hidden, handed over as one array, oldest first, when it is
 * seen again; for the histories only (a hidden page's samples read no process: their list is null).
 */
export const METRICS_HISTORY_EVENT = "metrics-history";
/** The shell's word on the window: {"visible": boolean}. */
export const WINDOW_VISIBILITY_EVENT = "window-visibility";
