import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { setApiCredentials } from "@/lib/api/client";
import { renderWithProviders } from "@/test/render";
import { installFakeIpc } from "@/test/fake-ipc";
import AssistantScreen from "./AssistantScreen";
import { fakePlatform } from "@/test/stream-platform";

beforeAll(() => import("@/components/ui/markdown-content"), 30_000);

const delta = (text: string) => `event: delta\ndata: ${JSON.stringify({ text })}\n\n`;

function setup() {
  const conversations = [
    { id: "c1", title: "Çekim listesi", model: "gpt-6-astra", updatedAt: new Date().toISOString(), messages: [{ id: "m1", role: "user", content: "Liste?" }, { id: "m2", role: "assistant", content: "**Hazır**" }] },
    { id: "c2", title: "Eski model", model: "gpt-5-mini", updatedAt: new Date().toISOString(), messages: [] },
  ];
  const platform = fakePlatform(
    {
      "aiChat.listConversations": () => ({ items: conversations.map(({ messages: _m, ...c }) => c) }),
      "aiChat.getConversation": ({ id }) => conversations.find((c) => c.id === id),
      "aiChat.createConversation": ({ model }) => {
        const c = { id: "c3", title: "Yeni sohbet", model, updatedAt: new Date().toISOString(), messages: [] as typeof conversations[0]["messages"] };
        conversations.unshift(c);
        return c;
      },
      "aiChat.updateConversation": (input) => ({ ...conversations.find((c) => c.id === input.id), ...input }),
    },
    () => ipc,
  );
  const ipc = installFakeIpc({ handlers: { "host:window.set_theme": () => null, "host:app.version": () => "1.1.0", ...platform.handlers } });
  setApiCredentials("http://127.0.0.1:8787", "test-token");
  const view = renderWithProviders(<AssistantScreen />, { ipc });
  return { platform, conversations, view };
}

const live = () => document.querySelector('[data-live="true"]');

describe("AssistantScreen", () => {
  it("a new chat creates its conversation with the chosen model, then the reply streams in piece by piece", async () => {
    const { platform } = setup();
    await screen.findByText("Çekim listesi");
    fireEvent.change(screen.getByLabelText("Mesaj"), { target: { value: "Drone için izin?" } });
    fireEvent.click(screen.getByRole("button", { name: "Gönder" }));

    await waitFor(() => expect(platform.streams).toHaveLength(1));
    expect(platform.calls.find(([p]) => p === "aiChat.createConversation")?.[1]).toEqual({ model: "gpt-6.1-sol" });
    const stream = platform.streams[0]!;
    expect(stream.url).toBe("http://127.0.0.1:8787/api/dashboard/ai/chat");
    expect(stream.headers).toContainEqual(["authorization", "Bearer test-token"]);
    expect(stream.body).toEqual({ conversationId: "c3", modelId: "gpt-6.1-sol", messages: [{ role: "user", content: "Drone için izin?" }] });

    act(() => stream.send(delta("Önce ")));
    await waitFor(() => expect(live()?.textContent).toBe("Önce"));
    // A piece split in the middle of its event shows nothing until the event is whole.
    const next = delta("SHGM kaydı gerekir.");
    act(() => stream.send(next.slice(0, 20)));
    act(() => stream.send(next.slice(20)));
    await waitFor(() => expect(live()?.textContent).toBe("Önce SHGM kaydı gerekir."));

    const listReads = platform.calls.filter(([p]) => p === "aiChat.listConversations").length;
    act(() => {
      stream.send('event: done\ndata: {"conversationId":"c3","messageId":"x"}\n\n');
      stream.end();
    });
    // Finished: the conversation and the list are read again.
    await waitFor(() => expect(platform.calls.filter(([p]) => p === "aiChat.listConversations").length).toBeGreaterThan(listReads));
    await waitFor(() => expect(platform.calls.filter(([p, i]) => p === "aiChat.getConversation" && (i as { id: string }).id === "c3").length).toBeGreaterThan(0));
    expect(screen.getByRole("button", { name: "Gönder" })).toBeTruthy();
  });

  it("Escape stops a streaming reply and cancels the request", async () => {
    const { platform } = setup();
    fireEvent.click(await screen.findByText("Çekim listesi"));
    await screen.findByText("Hazır");
    fireEvent.change(screen.getByLabelText("Mesaj"), { target: { value: "Devam et" } });
    fireEvent.keyDown(screen.getByLabelText("Mesaj"), { key: "Enter" });
    await waitFor(() => expect(platform.streams).toHaveLength(1));
    // The stored conversation's messages go with the new one, with its own model.
    expect(platform.streams[0]!.body).toEqual({
      conversationId: "c1",
      modelId: "gpt-6-astra",
      messages: [
        { role: "user", content: "Liste?" },
        { role: "assistant", content: "**Hazır**" },
        { role: "user", content: "Devam et" },
      ],
    });
    act(() => platform.streams[0]!.send(delta("Yarım ")));
    await waitFor(() => expect(live()?.textContent).toBe("Yarım"));

    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(platform.streams[0]!.cancelled).toBe(true));
    await waitFor(() => expect(screen.getByRole("button", { name: "Gönder" })).toBeTruthy());
    // Later pieces no longer reach the screen.
    act(() => platform.streams[0]!.send(delta("fazlası")));
    expect(document.body.textContent).not.toContain("fazlası");
  });

  it("a stopped reply keeps a mark that it was stopped, and the question is shown once throughout", async () => {
    const { platform, conversations } = setup();
    fireEvent.click(await screen.findByText("Çekim listesi"));
    await screen.findByText("Hazır");
    fireEvent.change(screen.getByLabelText("Mesaj"), { target: { value: "Ekipman listesi?" } });
    fireEvent.keyDown(screen.getByLabelText("Mesaj"), { key: "Enter" });
    await waitFor(() => expect(platform.streams).toHaveLength(1));
    act(() => platform.streams[0]!.send(delta("Kamera, ")));
    await waitFor(() => expect(live()?.textContent).toBe("Kamera,"));
    // The server already holds the question (another read of the conversation lands mid-stream).
    conversations[0]!.messages.push({ id: "m3", role: "user", content: "Ekipman listesi?" });
    const questions = () => within(screen.getByTestId("assistant-messages")).queryAllByText("Ekipman listesi?").length;
    const seen: number[] = [];
    const observer = new MutationObserver(() => seen.push(questions()));
    observer.observe(screen.getByTestId("assistant-messages"), { childList: true, subtree: true, characterData: true });

    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(platform.streams[0]!.cancelled).toBe(true));
    expect(await screen.findByTestId("reply-stopped")).toHaveTextContent("Yanıt durduruldu");
    // The server stores the part that was shown; the mark stays with its copy.
    conversations[0]!.messages.push({ id: "m4", role: "assistant", content: "Kamera," });
    await waitFor(() => expect(screen.queryByTestId("reply-stopped")).not.toBeNull(), { timeout: 5000 });
    await waitFor(() => expect(screen.queryByText("Kamera,", { selector: '[data-role="assistant"] *' })).not.toBeNull(), { timeout: 5000 });
    await act(() => new Promise((r) => setTimeout(r, 2500)));
    observer.disconnect();
    expect(screen.getAllByTestId("reply-stopped")).toHaveLength(1);
    expect(questions()).toBe(1);
    expect(Math.max(...seen)).toBe(1);
  });

  it("a conversation stored with a retired model shows its successor, without rewriting it", async () => {
    const { platform } = setup();
    fireEvent.click(await screen.findByText("Eski model"));
    const picker = screen.getByLabelText("Model");
    await waitFor(() => expect(picker.textContent).toBe("gpt-6.1-sol"));
    expect(within(screen.getByLabelText("Sohbetler")).getByText(/gpt-6\.1-sol ·/)).toBeTruthy();
    expect(platform.calls.some(([p]) => p === "aiChat.updateConversation")).toBe(false);
  });
});
