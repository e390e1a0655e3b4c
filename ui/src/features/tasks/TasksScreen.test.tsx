import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderWithProviders } from "@/test/render";
import type { Task } from "./api";
import TasksScreen from "./TasksScreen";
import { platform } from "./test-platform";

const DAY = 86_400_000;
const items = (n: number, offset = 0): Task[] =>
  Array.from({ length: n }, (_, i) => ({ id: String(offset + i + 1), title: `Görev ${offset + i + 1}`, status: "in_progress", taskType: "design" }));

function setup(firstPage: Task[], total: number) {
  const p = platform({
    "tasks.list": (input: { page: number }) =>
      input.page === 1
        ? { items: firstPage, total, page: 1, totalPages: Math.ceil(total / 20) }
        : { items: items(total - 20, 20), total, page: 2, totalPages: Math.ceil(total / 20) },
    "tasks.getWithRelations": (input: { id: string }) => ({ task: { ...firstPage.find((t) => t.id === input.id)! }, permissions: {} }),
    "profile.me": () => ({ id: "usr_x" }),
    "tasks.flowRules": () => ({}),
  });
  renderWithProviders(<TasksScreen />, { handlers: p.handlers, page: "tasks" });
  return p.calls;
}

describe("task list", () => {
  it("reads 20 a page of every status, with labels, overdue marks and paging", async () => {
    const first: Task[] = [
      { id: "1", title: "Geciken iş", status: "todo", priority: "urgent", taskType: "design", dueDate: new Date(Date.now() - DAY).toISOString() },
      { id: "2", title: "Geciken ama bitmiş", status: "done", dueDate: new Date(Date.now() - DAY).toISOString() },
      { id: "3", title: "Yeni tür", status: "on_hold", taskType: "event_coverage", dueDate: new Date(Date.now() + DAY).toISOString() },
      ...items(17, 3),
    ];
    const calls = setup(first, 25);
    const late = (await screen.findByText("Geciken iş")).closest("button")!;
    expect(within(late).getByText("Gecikti")).toBeTruthy();
    expect(within(late).getByText("Acil")).toBeTruthy();
    expect(within(late).getByText("Grafik Tasarım")).toBeTruthy();
    expect(within(screen.getByText("Geciken ama bitmiş").closest("button")!).queryByText("Gecikti")).toBeNull();
    const fresh = screen.getByText("Yeni tür").closest("button")!;
    // Unknown values are shown with their words capitalised; absent ones by their defaults.
    expect(within(fresh).getByText("Event Coverage")).toBeTruthy();
    expect(within(fresh).getByText("On Hold")).toBeTruthy();
    expect(within(fresh).getByText("Orta")).toBeTruthy();
    expect(within(fresh).queryByText("Gecikti")).toBeNull();
    expect(calls.find((c) => c.path === "tasks.list")?.input).toEqual({ status: "all", page: 1, limit: 20 });

    fireEvent.click(screen.getByRole("button", { name: /Sonraki/ }));
    await screen.findByText("Görev 25");
    expect(calls.filter((c) => c.path === "tasks.list").at(-1)?.input).toEqual({ status: "all", page: 2, limit: 20 });
  });

  it("opens a task's detail and reads the list again after going back", async () => {
    const calls = setup(items(3), 3);
    fireEvent.click(await screen.findByText("Görev 2"));
    await screen.findByRole("button", { name: /Görev listesine dön/ });
    expect(calls.find((c) => c.path === "tasks.getWithRelations")?.input).toEqual({ id: "2" });
    const before = calls.filter((c) => c.path === "tasks.list").length;
    fireEvent.click(screen.getByRole("button", { name: /Görev listesine dön/ }));
    await screen.findByText("Aktif Görevler");
    await waitFor(() => expect(calls.filter((c) => c.path === "tasks.list").length).toBe(before + 1));
  });
});
