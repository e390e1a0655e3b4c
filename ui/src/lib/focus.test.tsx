// Focus goes back to a dialog's opener even when the opener was re-drawn while the dialog was
// open, and even when a field with autofocus took the focus before the dialog could note it.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useEffect, useState } from "react";
import { describe, expect, it } from "vitest";
import { Dialog, DialogContent, DialogTitle } from "@/components/ui/dialog";

function Redraw({ onMount }: { onMount(): void }) {
  useEffect(onMount, [onMount]);
  return null;
}

function Page() {
  const [open, setOpen] = useState(false);
  const [variant, setVariant] = useState(0);
  return (
    <>
      {/* A different element each time, like a sidebar entry re-drawn when the sidebar collapses. */}
      {variant === 0 ? (
        <button type="button" onClick={() => setOpen(true)}>Geri Bildirim</button>
      ) : (
        <span>
          <button type="button" onClick={() => setOpen(true)}>Geri Bildirim</button>
        </span>
      )}
      <button type="button">Başka</button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent>
          <DialogTitle>Geri Bildirim</DialogTitle>
          <Redraw onMount={() => setVariant(1)} />
          <textarea aria-label="Metin" autoFocus />
        </DialogContent>
      </Dialog>
    </>
  );
}

describe("dialog focus return", () => {
  it("returns to the opener's replacement after Escape, though a field had autofocus", async () => {
    render(<Page />);
    const opener = screen.getByRole("button", { name: "Geri Bildirim" });
    fireEvent.pointerDown(opener);
    opener.focus();
    fireEvent.click(opener);
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
    expect(document.activeElement).toBe(screen.getByLabelText("Metin"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(screen.queryByRole("dialog")).toBeNull();
    const now = screen.getByRole("button", { name: "Geri Bildirim" });
    expect(now).not.toBe(opener);
    expect(document.activeElement).toBe(now);
  });
});
