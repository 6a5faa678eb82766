// The buttons a process row offers, Details and End process, in the row's last cell of their own:
// never over the name, never where a click meant for the row lands. One pair follows the selected
// row and one the row under the pointer; each is moved, not made again, as those rows change.
import { h, render } from "preact";
import { CircleX, Info } from "lucide-preact";

/** What a row button does; the body's click reads it back from `data-action`. */
export type RowAction = "details" | "end";

const LABELS: Record<RowAction, string> = { details: "Details", end: "End process" };

type IconType = typeof Info;

// Each icon drawn once by the renderer, then copied into every button that shows it.
const icons = new Map<IconType, SVGElement>();
function icon(doc: Document, Icon: IconType): Node {
  let drawn = icons.get(Icon);
  if (!drawn) {
    const box = doc.createElement("div");
    render(h(Icon, { class: "size-3.5 shrink-0", "aria-hidden": "true" }), box);
    drawn = box.firstElementChild as SVGElement;
    icons.set(Icon, drawn);
  }
  return drawn.cloneNode(true);
}

function actionButton(doc: Document, action: RowAction, look: string): HTMLButtonElement {
  const button = doc.createElement("button");
  button.type = "button";
  button.dataset.action = action;
  button.className = `row-action ${look}`;
  button.setAttribute("aria-label", LABELS[action]);
  button.title = LABELS[action];
  button.append(icon(doc, action === "end" ? CircleX : Info));
  const label = doc.createElement("span");
  // Shown where the table is wide enough; the icon and tooltip say it otherwise.
  label.className = "row-action-label";
  label.textContent = LABELS[action];
  button.append(label);
  return button;
}

export class RowActions {
  readonly details: HTMLButtonElement;
  readonly end: HTMLButtonElement;
  private refusal: string | null = null;

  constructor(doc: Document) {
    this.details = actionButton(
      doc,
      "details",
      "border-hv-border text-hv-text-secondary hover:bg-hv-surface-hover",
    );
    this.end = actionButton(doc, "end", "border-hv-error/40 text-hv-error hover:bg-hv-error/10");
  }

  /** The cell that holds the pair now, or null when it is in no row. */
  get cell(): Element | null {
    return this.details.parentElement;
  }

  /** Puts the pair in `cell`, with End disabled and its reason as tooltip where it is refused. */
  place(cell: Element, refusal: string | null) {
    if (this.cell !== cell) cell.append(this.details, this.end);
    if (refusal === this.refusal) return;
    this.refusal = refusal;
    this.end.disabled = refusal !== null;
    this.end.title = refusal === null ? LABELS.end : `${LABELS.end}: ${refusal}`;
  }

  remove() {
    this.details.remove();
    this.end.remove();
  }
}
