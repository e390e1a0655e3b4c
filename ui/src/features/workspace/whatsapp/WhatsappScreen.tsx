// "WhatsApp": the conversation inbox and replies. A free-text reply is offered only inside the
// 24-hour window after the customer's last message, measured from when this screen was created.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { AlertCircle, Check, CheckCheck, Clock, FileText, SendHorizontal } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Skeleton } from "@/components/ui/skeleton";
import { toast } from "@/components/ui/sonner";
import { Textarea } from "@/components/ui/textarea";
import { cn } from "@/lib/cn";
import { userErrorText } from "@/lib/error-text";
import { whatsappAge } from "@/lib/format/ages";
import { formatDateTime } from "@/lib/format/datetime";
import { whatsappKeys } from "@/lib/query-keys";
import { useActiveQuery } from "@/shared/screen-activity";
import { whatsappApi, type DeliveryStatus, type WaMessage } from "./api";
import { lastCustomerMessageAt, replyWindowOpen } from "./rules/reply-window";

export const WINDOW_CLOSED = "24 saatlik yanıt süresi doldu";
export const WINDOW_CLOSED_NEXT =
  "Müşterinin son mesajının üzerinden 24 saatten fazla geçti; WhatsApp bu konuşmada serbest mesaja izin vermiyor. Web panelinden onaylı bir şablon mesaj gönderebilir ya da müşteri yeniden yazınca buradan yanıtlayabilirsiniz.";
export const SEND_FAILED = "Mesaj gönderilemedi";

const MARKS: Record<DeliveryStatus, { icon: typeof Check; label: string; className: string }> = {
  queued: { icon: Clock, label: "Sırada", className: "text-muted-foreground" },
  sent: { icon: Check, label: "Gönderildi", className: "text-muted-foreground" },
  delivered: { icon: CheckCheck, label: "İletildi", className: "text-muted-foreground" },
  read: { icon: CheckCheck, label: "Okundu", className: "text-info" },
  failed: { icon: AlertCircle, label: "Gönderilemedi", className: "text-destructive" },
};

/** What a message shows as its text: templates by name, media without text as "Medya". */
export function messageText(m: Pick<WaMessage, "type" | "body" | "templateName" | "mediaUrl">): string {
  if (m.type === "template") return `Şablon: ${m.templateName ?? ""}`;
  if (m.body) return m.body;
  return "Medya";
}

function DeliveryMark({ status }: { status: DeliveryStatus | null }) {
  if (!status || !(status in MARKS)) return null;
  const { icon: Icon, label, className } = MARKS[status];
  return (
    <span className={cn("inline-flex items-center gap-0.5", className)} title={label} data-status={status}>
      <Icon className="size-3.5" aria-hidden="true" />
      <span className="sr-only">{label}</span>
    </span>
  );
}

function Bubble({ m }: { m: WaMessage }) {
  const out = m.direction === "outbound";
  const media = m.type !== "text" && m.type !== "template";
  return (
    <div className={cn("flex", out ? "justify-end" : "justify-start")}>
      <div
        className={cn(
          "flex max-w-[75%] flex-col gap-1 rounded-2xl px-3 py-2 text-sm",
          out ? "bg-success/15" : "border bg-card",
          m.type === "template" && "italic",
        )}
      >
        <span className="flex items-start gap-1.5 whitespace-pre-wrap break-words">
          {media ? <FileText className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-hidden="true" /> : null}
          {messageText(m)}
        </span>
        <span className="flex items-center justify-end gap-1 text-[11px] text-muted-foreground">
          {out && m.sentByName ? `${m.sentByName} · ` : ""}
          {formatDateTime(m.createdAt)}
          {out ? <DeliveryMark status={m.status} /> : null}
        </span>
      </div>
    </div>
  );
}

function ReplyBox({ conversationId }: { conversationId: string }) {
  const client = useQueryClient();
  const [text, setText] = useState("");
  const send = useMutation({
    mutationFn: (message: string) => whatsappApi.whatsapp.sendReply({ conversationId, message }),
    onSuccess: () => {
      setText("");
      void client.invalidateQueries({ queryKey: whatsappKeys.messages(conversationId) });
      void client.invalidateQueries({ queryKey: whatsappKeys.conversations() });
    },
    onError: (e) => toast.error(SEND_FAILED, { description: userErrorText(e) }),
  });
  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    const message = text.trim();
    if (message && !send.isPending) send.mutate(message);
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submit();
    }
  };
  return (
    <form onSubmit={submit} className="flex items-end gap-2 border-t p-3">
      <Textarea
        aria-label="Mesaj"
        placeholder="Mesaj yaz..."
        value={text}
        maxLength={4096}
        rows={2}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKey}
        className="min-h-0 flex-1 resize-none"
      />
      <Button type="submit" disabled={!text.trim() || send.isPending} aria-label="Gönder">
        <SendHorizontal aria-hidden="true" />
        Gönder
      </Button>
    </form>
  );
}

function Thread({ conversationId, screenCreatedAt }: { conversationId: string; screenCreatedAt: number }) {
  const messages = useActiveQuery({
    queryKey: whatsappKeys.messages(conversationId),
    queryFn: () => whatsappApi.whatsapp.getConversationMessages({ conversationId }),
    staleTime: 5_000,
    refetchInterval: 5_000,
  });
  const client = useQueryClient();
  const scrollRef = useRef<HTMLDivElement>(null);
  const items = messages.data?.items ?? [];
  useEffect(() => {
    const el = scrollRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [items.length, conversationId]);
  // Opening a conversation marks it read on the platform: the badge and the list follow.
  const marked = useRef(false);
  useEffect(() => {
    if (!messages.isSuccess || marked.current) return;
    marked.current = true;
    void client.invalidateQueries({ queryKey: whatsappKeys.unreadCount() });
    void client.invalidateQueries({ queryKey: whatsappKeys.conversations() });
  }, [messages.isSuccess, client]);

  const summary = messages.data?.conversation;
  const open = replyWindowOpen(lastCustomerMessageAt(items, summary?.lastCustomerMessageAt), screenCreatedAt);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="border-b px-5 py-3">
        <h2 className="font-medium">{summary?.customerName ?? summary?.phone ?? "…"}</h2>
        {summary?.phone ? <p className="text-xs text-muted-foreground">{summary.phone}</p> : null}
      </header>
      <div ref={scrollRef} className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-5 py-4" data-testid="whatsapp-messages">
        {messages.isPending ? (
          <Skeleton className="h-24 w-full" />
        ) : messages.isError ? (
          <p className="text-destructive">{userErrorText(messages.error)}</p>
        ) : (
          items.map((m) => <Bubble key={m.id} m={m} />)
        )}
      </div>
      {messages.isSuccess ? (
        open ? (
          <ReplyBox key={conversationId} conversationId={conversationId} />
        ) : (
          <div className="flex flex-col gap-1 border-t p-4 text-center text-sm" data-testid="whatsapp-window-closed">
            <p className="font-medium">{WINDOW_CLOSED}</p>
            <p className="text-muted-foreground">{WINDOW_CLOSED_NEXT}</p>
          </div>
        )
      ) : null}
    </div>
  );
}

export default function WhatsappScreen() {
  // The reply window is measured from this moment, once.
  const [createdAt] = useState(() => Date.now());
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const list = useActiveQuery({
    queryKey: whatsappKeys.conversations(),
    queryFn: () => whatsappApi.whatsapp.listConversations(),
  });
  const items = list.data?.items ?? [];
  return (
    <section className="flex h-full min-h-0">
      <aside className="flex w-80 shrink-0 flex-col border-r" aria-label="Konuşmalar">
        <div className="p-4">
          <h1 className="text-xl font-semibold">WhatsApp</h1>
          <p className="text-sm text-muted-foreground">Konuşmalar ({list.data?.total ?? items.length})</p>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
          {list.isPending ? (
            <div className="flex flex-col gap-2 p-2">
              <Skeleton className="h-14" />
              <Skeleton className="h-14" />
            </div>
          ) : list.isError ? (
            <p className="p-2 text-sm text-destructive">{userErrorText(list.error)}</p>
          ) : items.length === 0 ? (
            <p className="p-2 text-sm text-muted-foreground">Henüz konuşma yok.</p>
          ) : (
            <ul className="flex flex-col gap-0.5">
              {items.map((c) => (
                <li key={c.id}>
                  <button
                    type="button"
                    onClick={() => setSelectedId(c.id)}
                    aria-current={c.id === selectedId ? "true" : undefined}
                    className={cn(
                      "flex w-full flex-col gap-0.5 rounded-md px-3 py-2 text-left hover:bg-accent",
                      c.id === selectedId && "bg-accent",
                    )}
                  >
                    <span className="flex w-full items-center justify-between gap-2">
                      <span className="truncate text-sm font-medium">{c.customerName ?? c.phone}</span>
                      <span className="shrink-0 text-xs text-muted-foreground">{c.lastMessageAt ? whatsappAge(c.lastMessageAt) : ""}</span>
                    </span>
                    <span className="flex w-full items-center justify-between gap-2">
                      <span className="truncate text-xs text-muted-foreground">{c.lastMessage ?? ""}</span>
                      {c.unreadCount > 0 ? <Badge variant="success">{c.unreadCount}</Badge> : null}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </aside>
      {selectedId ? (
        <Thread key={selectedId} conversationId={selectedId} screenCreatedAt={createdAt} />
      ) : (
        <div className="flex flex-1 items-center justify-center text-muted-foreground">Bir konuşma seçin.</div>
      )}
    </section>
  );
}
