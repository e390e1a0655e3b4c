import { act } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderWithProviders } from "@/test/render";
import { useWorkspaceNav } from "@/shared/navigation";
import { LinkRouter } from "./LinkRouter";

function Where() {
  const { page, taskId } = useWorkspaceNav();
  return <p data-testid="where">{`${page}:${taskId ?? "-"}`}</p>;
}

describe("link router", () => {
  it("subscribes before taking the pending link, routes it, then follows navigate events", async () => {
    let listening = -1;
    const view = renderWithProviders(
      <>
        <LinkRouter />
        <Where />
      </>,
      {
        page: "settings",
        handlers: {
          take_pending_deep_link: () => {
            listening = view.ipc.listenerCount("navigate");
            return "korvanex://open/dashboard/tasks/1103";
          },
          open_url_in_browser: () => null,
        },
      },
    );
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(listening).toBe(1);
    expect(view.getByTestId("where")).toHaveTextContent("tasks:1103");
    expect(view.ipc.calls.filter((c) => c.cmd === "take_pending_deep_link")).toHaveLength(1);

    await act(async () => view.ipc.deliver("navigate", "/dashboard"));
    expect(view.getByTestId("where")).toHaveTextContent("dashboard:1103");
    await act(async () => view.ipc.deliver("navigate", "/portal/tasks/42"));
    expect(view.ipc.calls.at(-1)).toStrictEqual({
      cmd: "open_url_in_browser",
      args: { url: "http://127.0.0.1:8787/portal/tasks/42" },
    });
  });
});
