// Where keyboard focus goes when the content changes under it: to the new content's heading
// after navigation, and back to the control that opened a dialog when the dialog closes.

const visible = (el: Element): el is HTMLElement =>
  el instanceof HTMLElement && el.isConnected && !el.closest("[hidden]") && el.getClientRects().length > 0;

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

/** The control a dialog is being opened from: the focused one, else the one last pressed. */
export function currentOpener(): Opener | null {
  const focused = document.activeElement;
  const el =
    focused instanceof HTMLElement && focused !== document.body ? focused : lastPressed?.isConnected ? lastPressed : null;
  return el ? { element: el, tag: el.tagName, name: nameOf(el) } : null;
}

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

// WebKit does not focus a button that is clicked, so the pointer's last target stands in.
let lastPressed: HTMLElement | null = null;
if (typeof document !== "undefined") {
  document.addEventListener(
    "pointerdown",
    (e) => {
      const t = e.target instanceof Element ? e.target.closest<HTMLElement>(INTERACTIVE) : null;
      if (t) lastPressed = t;
    },
    true,
  );
}
