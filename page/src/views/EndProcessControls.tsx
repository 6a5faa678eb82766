// The context menu of a process row and the confirmation that names the process before it is
// ended. Both hold the process as it was when they opened, so a table that re-sorts underneath
// cannot change which process a click ends.
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import { X } from "lucide-preact";
import type { ProcessInfo } from "../metrics";
import { noticeText, type EndNotice } from "./endRequest";

// Every item shows where the focus is; a refused one stays listed, dimmed, its reason as tooltip.
const MENU_ITEM =
  "block w-full cursor-pointer rounded px-3 py-1.5 text-left hover:bg-hv-surface-hover focus:bg-hv-surface-hover focus:outline-none focus-visible:ring-2 focus-visible:ring-hv-primary disabled:cursor-default disabled:opacity-50";

/** The row's menu: Details first, so that the quick pick never ends anything. */
export function ProcessMenu(props: {
  x: number;
  y: number;
  /** Why End process would be refused; null when it is offered. */
  refusal: string | null;
  onEnd: () => void;
  onDetails: () => void;
  onClose: () => void;
}) {
  const menuRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const menu = menuRef.current!;
    // Kept inside the window, however near its edge the click was.
    const doc = menu.ownerDocument.documentElement;
    menu.style.left = `${Math.max(0, Math.min(props.x, doc.clientWidth - menu.offsetWidth))}px`;
    menu.style.top = `${Math.max(0, Math.min(props.y, doc.clientHeight - menu.offsetHeight))}px`;
    (menu.firstElementChild as HTMLElement).focus();
  }, [props.x, props.y]);
  useEffect(() => {
    const doc = menuRef.current!.ownerDocument;
    const away = (e: Event) => {
      if (!menuRef.current?.contains(e.target as Node)) props.onClose();
    };
    doc.addEventListener("mousedown", away, true);
    doc.defaultView?.addEventListener("blur", props.onClose);
    doc.defaultView?.addEventListener("resize", props.onClose);
    return () => {
      doc.removeEventListener("mousedown", away, true);
      doc.defaultView?.removeEventListener("blur", props.onClose);
      doc.defaultView?.removeEventListener("resize", props.onClose);
    };
  }, [props.onClose]);
  return (
    <div
      ref={menuRef}
      role="menu"
      aria-label="Process"
      class="fixed z-40 min-w-40 rounded-lg border border-hv-border bg-hv-surface p-1 text-sm shadow-lg"
      onKeyDown={(e) => {
        if (e.key === "Escape" || e.key === "Tab") {
          e.preventDefault();
          props.onClose();
        }
      }}
    >
      <button
        type="button"
        role="menuitem"
        class={`${MENU_ITEM} text-hv-text-main`}
        onClick={props.onDetails}
      >
        Details
      </button>
      <button
        type="button"
        role="menuitem"
        class={`${MENU_ITEM} text-hv-error`}
        disabled={props.refusal !== null}
        aria-disabled={props.refusal !== null}
        title={props.refusal ?? undefined}
        onClick={props.onEnd}
      >
        End process
      </button>
    </div>
  );
}

// A ring on whichever control has the focus, however it got there: the dialog opens with the
// focus on Cancel, and the user must see that before pressing Enter.
const DIALOG_BUTTON =
  "cursor-pointer rounded-lg px-3 py-1.5 text-sm font-medium focus:outline-none focus:ring-2 focus:ring-hv-primary focus:ring-offset-2 focus:ring-offset-hv-surface disabled:cursor-default disabled:opacity-50";

export function EndProcessDialog(props: {
  process: ProcessInfo;
  /** Why the request would be refused; both ways to end are then disabled. */
  refusal: string | null;
  onEnd: (force: boolean) => void;
  onCancel: () => void;
}) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  // Cancel is the default: Enter on a dialog opened by mistake ends nothing.
  useLayoutEffect(() => cancelRef.current!.focus(), []);
  const { name, pid } = props.process;
  const refused = props.refusal !== null;
  const title = props.refusal ?? undefined;
  return (
    <div
      class="fixed inset-0 z-50 flex items-center justify-center bg-black/40"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) props.onCancel();
      }}
    >
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="end-process-title"
        aria-describedby="end-process-text"
        class="w-[26rem] max-w-[calc(100%-2rem)] rounded-xl border border-hv-border bg-hv-surface p-5 shadow-xl"
        onKeyDown={(e) => keepFocusInside(e, dialogRef.current!, props.onCancel)}
      >
        <h2 id="end-process-title" class="text-base font-semibold text-hv-text-main">
          End process
        </h2>
        <p id="end-process-text" class="mt-2 text-sm text-hv-text-secondary">
          End <span class="font-medium text-hv-text-main">{name || "this process"}</span> (pid{" "}
          <span class="font-mono tabular-nums">{pid}</span>)? End asks it to stop, so it can save
          its work first; Force end stops it at once, and unsaved work is lost.
        </p>
        {refused && (
          <p data-testid="end-refusal" class="mt-2 text-sm text-hv-error">
            halvix will not end it: {props.refusal}.
          </p>
        )}
        <div class="mt-5 flex justify-end gap-2">
          <button
            ref={cancelRef}
            type="button"
            class={`${DIALOG_BUTTON} border border-hv-border text-hv-text-main hover:bg-hv-surface-hover`}
            onClick={props.onCancel}
          >
            Cancel
          </button>
          <button
            type="button"
            disabled={refused}
            title={title}
            class={`${DIALOG_BUTTON} border border-hv-error/50 text-hv-error hover:bg-hv-error/10`}
            onClick={() => props.onEnd(true)}
          >
            Force end
          </button>
          <button
            type="button"
            disabled={refused}
            title={title}
            class={`${DIALOG_BUTTON} bg-hv-error text-white hover:opacity-90`}
            onClick={() => props.onEnd(false)}
          >
            End
          </button>
        </div>
      </div>
    </div>
  );
}

/** Escape cancels; Tab and Shift+Tab go round the dialog's enabled buttons and never leave it. */
function keepFocusInside(e: KeyboardEvent, dialog: HTMLElement, onCancel: () => void) {
  if (e.key === "Escape") {
    e.preventDefault();
    onCancel();
  } else if (e.key === "Tab") {
    const buttons = Array.from(dialog.querySelectorAll("button")).filter((b) => !b.disabled);
    const at = buttons.indexOf(dialog.ownerDocument.activeElement as HTMLButtonElement);
    const next = (at + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
    e.preventDefault();
    buttons[next].focus();
  }
}

/** How long a notice that needs nothing more of the user stays; a refusal stays until closed. */
export const NOTICE_MS = 6000;

/** The notice of the last request, in a line of its own below the table: it covers no row. */
export function EndNoticeBar(props: { notice: EndNotice; onDismiss: () => void }) {
  const refused = props.notice.state === "refused";
  return (
    <div
      role={refused ? "alert" : "status"}
      data-testid="end-notice"
      data-state={props.notice.state}
      class={`mt-2 flex shrink-0 items-center gap-3 self-center rounded-lg border bg-hv-surface px-4 py-2 text-sm shadow-sm ${
        refused ? "border-hv-error/50 text-hv-error" : "border-hv-border text-hv-text-main"
      }`}
    >
      <span>{noticeText(props.notice)}</span>
      <button
        type="button"
        aria-label="Dismiss"
        class="shrink-0 cursor-pointer rounded p-1 hover:bg-hv-surface-hover"
        onClick={props.onDismiss}
      >
        <X class="size-3 text-hv-text-muted" />
      </button>
    </div>
  );
}
