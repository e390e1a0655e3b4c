import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ProcedureError } from "@/lib/api/procedure-error";
import { Toaster } from "@/components/ui/sonner";
import { installFakeIpc } from "@/test/fake-ipc";
import { renderWithProviders } from "@/test/render";
import { fakePlatform, type ProcedureHandler } from "@/test/stream-platform";
import WhatsappScreen from "./WhatsappScreen";

const H = 3_600_000;
const ago = (ms: number) => new Date(Date.now() - ms).toISOString();
const m = (id: string, direction: "inbound" | "outbound", at: number, patch: object = {}) => ({
  id, direction, type: "text", body: `metin ${id}`, templateName: null, mediaUrl: null, status: direction === "outbound" ? "read" : null, createdAt: ago(at), ...patch,
});

const THREADS: Record<string, ReturnType<typeof m>[]> = {
  open: [
    m("o1", "outbound", 30 * H, { type: "template", body: null, templateName: "cekim_hatirlatma" }),
    m("o2", "inbound", 2 * H),
    m("o3", "inbound", 1 * H, { type: "image", body: null, mediaUrl: "https://media.example/x.jpg" }),
    m("o4", "outbound", 0.5 * H, { status: "failed" }),
  ],
  closed: [m("c1", "inbound", 25 * H), m("c2", "outbound", 1 * H, { status: "delivered" })],
};

function setup(sendReply: ProcedureHandler) {
  const platform = fakePlatform(
    {
      "whatsapp.listConversations": () => ({
        items: [
          { id: "open", customerName: "Ayşe", phone: "+90 1", unreadCount: 2, lastMessage: "Medya", lastMessageAt: ago(5 * 60_000) },
          { id: "closed", customerName: "Kuzey Otel", phone: "+90 2", unreadCount: 0, lastMessage: "metin c2", lastMessageAt: ago(3 * H) },
        ],
        total: 2,
      }),
      "whatsapp.getConversationMessages": ({ conversationId }) => ({
        conversation: { id: conversationId, customerName: conversationId, phone: null, unreadCount: 0, lastMessage: null, lastMessageAt: null },
        items: THREADS[conversationId],
      }),
      "whatsapp.sendReply": sendReply,
      "whatsapp.unreadCount": () => ({ count: 0 }),
    },
    () => ipc,
  );
  const ipc = installFakeIpc({ handlers: { "host:window.set_theme": () => null, ...platform.handlers } });
  renderWithProviders(
    <>
      <WhatsappScreen />
      <Toaster />
    </>,
    { ipc },
  );
  return platform;
}

describe("WhatsappScreen", () => {
  it("lists conversations with their ages; shows templates, media and delivery marks", async () => {
    setup(() => null);
    expect(await screen.findByText("Konuşmalar (2)")).toBeTruthy();
    expect(screen.getByText("5 dk")).toBeTruthy();
    expect(screen.getByText("3 sa")).toBeTruthy();
    fireEvent.click(screen.getByText("Ayşe"));
    expect(await screen.findByText("Şablon: cekim_hatirlatma")).toBeTruthy();
    expect(screen.getByTestId("whatsapp-messages").textContent).toContain("Medya");
    expect(document.querySelector('[data-status="failed"]')).toBeTruthy();
    expect(document.querySelector('[data-status="read"]')).toBeTruthy();
  });

  it("outside the 24-hour window there is no reply box, only the notice", async () => {
    setup(() => null);
    fireEvent.click(await screen.findByText("Kuzey Otel"));
    expect(await screen.findByText("24 saatlik yanıt süresi doldu")).toBeTruthy();
    expect(screen.getByTestId("whatsapp-window-closed")).toHaveTextContent("Web panelinden onaylı bir şablon mesaj gönderebilir");
    expect(screen.getByTestId("whatsapp-window-closed").textContent).not.toMatch(/session/i);
    expect(screen.queryByPlaceholderText("Mesaj yaz...")).toBeNull();
  });

  it("inside the window a reply is sent with the conversation's id and refreshes the thread", async () => {
    const platform = setup(() => ({ id: "new" }));
    fireEvent.click(await screen.findByText("Ayşe"));
    const box = await screen.findByPlaceholderText("Mesaj yaz...");
    fireEvent.change(box, { target: { value: "  Yarın 10:00'da görüşürüz  " } });
    const reads = platform.calls.filter(([p]) => p === "whatsapp.getConversationMessages").length;
    fireEvent.click(screen.getByRole("button", { name: "Gönder" }));
    await waitFor(() =>
      expect(platform.calls.find(([p]) => p === "whatsapp.sendReply")?.[1]).toEqual({ conversationId: "open", message: "Yarın 10:00'da görüşürüz" }),
    );
    await waitFor(() => expect(platform.calls.filter(([p]) => p === "whatsapp.getConversationMessages").length).toBeGreaterThan(reads));
    await waitFor(() => expect((box as HTMLTextAreaElement).value).toBe(""));
  });

  it("a failed send says so and keeps the text", async () => {
    setup(() => {
      throw new ProcedureError("PRECONDITION_FAILED", { message: "Pencere kapalı" });
    });
    fireEvent.click(await screen.findByText("Ayşe"));
    const box = await screen.findByPlaceholderText("Mesaj yaz...");
    fireEvent.change(box, { target: { value: "Merhaba" } });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(await screen.findByText("Mesaj gönderilemedi")).toBeTruthy();
    expect((box as HTMLTextAreaElement).value).toBe("Merhaba");
  });
});
