import { act, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderWithProviders } from "@/test/render";
import { ScreenActivityProvider, useActiveEvent, useActiveInterval, useActiveQuery, useOnShow, useScreenActive } from "./screen-activity";

afterEach(() => vi.useRealTimers());

describe("screen activity", () => {
  it("a hidden screen neither reads nor polls; shown again, a stale read is fetched and polling resumes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let reads = 0;
    function Screen() {
      const q = useActiveQuery({ queryKey: ["count"], queryFn: async () => ++reads, refetchInterval: 1000, staleTime: 0 });
      return <p>okunan {q.data ?? "-"}</p>;
    }
    const view = renderWithProviders(<Screen />, { active: false });
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(reads).toBe(0);
    view.setActive(true);
    await screen.findByText("okunan 1");
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    await screen.findByText("okunan 2");
    view.setActive(false);
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    // Hidden: the data stays on screen, nothing more is read.
    expect(reads).toBe(2);
    expect(screen.getByText("okunan 2")).toBeInTheDocument();
  });

  it("events are heard only while shown, and the subscription is released when hidden", async () => {
    const seen: unknown[] = [];
    function Screen() {
      useActiveEvent("volume-mounted", (p) => seen.push(p.path));
      return null;
    }
    const view = renderWithProviders(<Screen />);
    await waitFor(() => expect(view.ipc.listenerCount("volume-mounted")).toBe(1));
    view.ipc.deliver("volume-mounted", { path: "/media/a", name: "A" });
    view.setActive(false);
    await waitFor(() => expect(view.ipc.listenerCount("volume-mounted")).toBe(0));
    view.ipc.deliver("volume-mounted", { path: "/media/b", name: "B" });
    view.setActive(true);
    await waitFor(() => expect(view.ipc.listenerCount("volume-mounted")).toBe(1));
    view.ipc.deliver("volume-mounted", { path: "/media/c", name: "C" });
    expect(seen).toStrictEqual(["/media/a", "/media/c"]);
  });

  it("intervals tick only while shown", async () => {
    vi.useFakeTimers();
    const tick = vi.fn();
    function Screen() {
      useActiveInterval(tick, 1000);
      return null;
    }
    const view = renderWithProviders(<Screen />);
    act(() => vi.advanceTimersByTime(3000));
    expect(tick).toHaveBeenCalledTimes(3);
    view.setActive(false);
    act(() => vi.advanceTimersByTime(5000));
    expect(tick).toHaveBeenCalledTimes(3);
    view.setActive(true);
    act(() => vi.advanceTimersByTime(1000));
    expect(tick).toHaveBeenCalledTimes(4);
  });

  it("on-show checks run when first shown and on every later showing, not while hidden", () => {
    const shown = vi.fn();
    function Screen() {
      useOnShow(shown);
      const [n, setN] = useState(0);
      // A re-render while shown is not a new showing.
      return (
        <button type="button" onClick={() => setN(n + 1)}>
          {n}
        </button>
      );
    }
    const view = renderWithProviders(<Screen />, { active: false });
    expect(shown).not.toHaveBeenCalled();
    view.setActive(true);
    act(() => screen.getByRole("button").click());
    expect(shown).toHaveBeenCalledTimes(1);
    view.setActive(false);
    view.setActive(true);
    expect(shown).toHaveBeenCalledTimes(2);
  });

  it("a screen inside a hidden one counts as hidden", () => {
    function Probe() {
      return <p>{useScreenActive() ? "görünür" : "gizli"}</p>;
    }
    renderWithProviders(
      <ScreenActivityProvider active>
        <Probe />
      </ScreenActivityProvider>,
      { active: false },
    );
    expect(screen.getByText("gizli")).toBeInTheDocument();
  });
});
