import { fireEvent, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { renderWithProviders } from "@/test/render";
import { Markdown } from "./markdown";

// The renderer is a lazy chunk; load it before the test so only rendering is timed.
beforeAll(() => import("./markdown-content"), 30_000);

describe("markdown", () => {
  it("renders GitHub tables, drops raw HTML, and only web links leave the page, through the browser", async () => {
    const text = [
      "| Ad | Tutar |",
      "|----|-------|",
      "| A  | 10    |",
      "",
      '<img src=x onerror="alert(1)"><b>kalın</b>',
      "",
      "[site](https://ajans.example/a) [kötü](javascript:alert(1)) [veri](data:text/html,x)",
    ].join("\n");
    const view = renderWithProviders(<Markdown>{text}</Markdown>, { handlers: { open_url_in_browser: () => null } });
    expect(await screen.findByRole("table", {}, { timeout: 5000 })).toBeInTheDocument();
    expect(view.container.querySelector("img, b")).toBeNull();
    fireEvent.click(screen.getByText("kötü"));
    fireEvent.click(screen.getByText("veri"));
    fireEvent.click(screen.getByText("site"));
    const opened = view.ipc.calls.filter((c) => c.cmd === "open_url_in_browser").map((c) => c.args);
    expect(opened).toStrictEqual([{ url: "https://ajans.example/a" }]);
    expect(screen.getByText("kötü").closest("a")).not.toHaveAttribute("href");
  });
});
