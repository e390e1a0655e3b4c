// Where keyboard focus goes when the content changes under it: to the new content's heading
// after navigation, and back to the control that opened a dialog when the dialog closes.

// Hidden screens and lists carry the hidden attribute; that is what "not shown" means here.
const visible = (el: Element): el is HTMLElement =>
  el instanceof HTMLElement && el.isConnected && !el.closest("[hidden]") && getComputedStyle(el).visibility !== "hidden";

const shown = (el: Element) => el.isConnected && !el.closest("[hidden]");

/**
 * Focuses the first shown heading of `root` (or `root` itself), without scrolling. A screen that
 * has just been revealed is rendered only at the next frame and refuses focus until then, so a
 * refused focus is tried again on the next two frames. Answers whether a heading was there.
 */
export function focusContentStart(root: HTMLElement | null): boolean {
  if (!root) return false;
  const heading = [...root.querySelectorAll("h1")].find(shown) ?? null;
  const target = heading ?? root;
  // A heading is not focusable by itself; -1 lets a script focus it without adding a Tab stop.
  if (!target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
  const attempt = (left: number) => {
    if (!shown(target)) return;
    target.focus({ preventScroll: true });
    if (document.activeElement !== target && left > 0) requestAnimationFrame(() => attempt(left - 1));
  };
  attempt(2);
  return heading !== null;
}

/**
 * focusContentStart, and when the content has no heading yet (still loading), again as soon as
 * one appears (within `waitMs`). Returns a function that stops waiting.
 */
export function focusContentWhenReady(root: HTMLElement | null, waitMs = 3000): () => void {
  if (!root || focusContentStart(root)) return () => undefined;
  const observer = new MutationObserver(() => {
    if (root.querySelector("h1")) {
      stop();
      focusContentStart(root);
    }
  });
  const timer = window.setTimeout(() => stop(), waitMs);
  function stop() {
    observer.disconnect();
    window.clearTimeout(timer);
  }
  observer.observe(root, { childList: true, subtree: true });
  return stop;
}

export interface Opener {
  element: HTMLElement;
  tag: string;
  name: string;
}

const nameOf = (el: HTMLElement) => (el.getAttribute("aria-label") ?? el.textContent ?? "").trim();

const INTERACTIVE = "button, a[href], [role='button'], [role='menuitem'], [role='tab'], [tabindex]";

/**
 * The control a dialog in `dialog` is being opened from: the focused one outside the dialog
 * (a field with autofocus inside it may already hold the focus), else the one that last had the
 * focus or was pressed outside any dialog; that one may have been re-drawn already, and its kind
 * and name still find it.
 */
export function currentOpener(dialog?: Element | null): Opener | null {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && focused !== document.body && !dialog?.contains(focused)) return openerOf(focused);
  return lastOutside;
}

const openerOf = (el: HTMLElement): Opener => ({ element: el, tag: el.tagName, name: nameOf(el) });

/**
 * Gives focus back to the opener. A list re-drawn while the dialog was open may have replaced
 * the element: then the visible control of the same kind and name takes its place.
 */
export function returnFocus(opener: Opener | null): boolean {
  if (!opener) return false;
  let target: HTMLElement | null = visible(opener.element) ? opener.element : null;
  if (!target && opener.name) {
    target =
      [...document.querySelectorAll<HTMLElement>(INTERACTIVE)].find(
        (el) => el.tagName === opener.tag && nameOf(el) === opener.name && visible(el),
      ) ?? null;
  }
  if (!target) return false;
  target.focus({ preventScroll: true });
  if (document.activeElement !== target) requestAnimationFrame(() => target!.focus({ preventScroll: true }));
  return true;
}

// The last control outside dialogs that took the focus or the pointer (a clicked button is not
// focused on every platform).
let lastOutside: Opener | null = null;
if (typeof document !== "undefined") {
  const note = (e: Event) => {
    const t = e.target instanceof Element ? e.target.closest<HTMLElement>(INTERACTIVE) : null;
    if (t && !t.closest("[role='dialog'], [role='alertdialog']")) lastOutside = openerOf(t);
  };
  document.addEventListener("pointerdown", note, true);
  document.addEventListener("focusin", note, true);
}
