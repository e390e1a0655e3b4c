// "AI Asistan": conversations, a model picker and the chat, whose replies stream in piece by
// piece through the host's HTTP capability. Escape stops a streaming reply.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { Bot, MessageSquarePlus, Pencil, SendHorizontal, Square, Trash2 } from "lucide-react";
import { Fragment, memo, useCallback, useEffect, useRef, useState, useSyncExternalStore, type FormEvent, type KeyboardEvent } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Markdown } from "@/components/ui/markdown";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Skeleton } from "@/components/ui/skeleton";
import { toast } from "@/components/ui/sonner";
import { Textarea } from "@/components/ui/textarea";
import { cn } from "@/lib/cn";
import { userErrorText } from "@/lib/error-text";
import { notificationAge } from "@/lib/format/ages";
import { assistantKeys } from "@/lib/query-keys";
import { useSession } from "@/shared/session-context";
import { useActiveQuery, useScreenActive } from "@/shared/screen-activity";
import { assistantApi, type Conversation, type StoredMessage } from "./api";
import { readReplyStream, sendChat, type ChatMessage } from "./chat-stream";
import { DEFAULT_MODEL, effectiveModel, OFFERED_MODELS, type ModelId } from "./rules/models";

export const TITLE_MAX = 200;
const NO_MESSAGES: StoredMessage[] = [];
const STOPPED_REREAD_MS = 1000;

/** The reply being written: the user's message, and the text streamed so far in `text`. */
interface Pending {
  conversationId: string;
  question: string;
  text: ReplyText;
  streaming: boolean;
  /** Messages the conversation held when the question was sent: the server's copy of the question
   * and reply come after them, and once they arrive the local ones are not shown twice. */
  base: number;
  /** Stopped by the user (Escape or the stop button). */
  stopped: boolean;
}

export const STOPPED_MARK = "Yanıt durduruldu";

function StoppedMark() {
  return (
    <p className="-mt-1 pl-2 text-xs text-muted-foreground" data-testid="reply-stopped">
      {STOPPED_MARK}
    </p>
  );
}

/**
 * The streamed text, outside React state: each piece re-renders only the live bubble, not the
 * whole screen with its list and earlier messages.
 */
class ReplyText {
  value = "";
  private listeners = new Set<() => void>();
  append(piece: string) {
    this.value += piece;
    this.listeners.forEach((l) => l());
  }
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  get = () => this.value;
}

function LiveReply({ text, streaming, stopped, onGrow }: { text: ReplyText; streaming: boolean; stopped: boolean; onGrow(): void }) {
  const value = useSyncExternalStore(text.subscribe, text.get);
  useEffect(onGrow, [value, onGrow]);
  return (
    <>
      {value || streaming ? (
        <MessageBubble role="assistant" live={streaming}>
          {value || "…"}
        </MessageBubble>
      ) : null}
      {stopped ? <StoppedMark /> : null}
    </>
  );
}

async function failureText(response: Response): Promise<string> {
  if (response.status === 401) return "Oturumunuzun süresi doldu. Lütfen tekrar giriş yapın.";
  try {
    const body = (await response.json()) as { message?: unknown };
    if (typeof body.message === "string" && body.message) return body.message;
  } catch {
    // not JSON: the status says enough
  }
  return `Asistan yanıt veremedi (sunucu ${response.status} döndürdü).`;
}

function MessageBubble({ role, children, live }: { role: StoredMessage["role"]; children: string; live?: boolean }) {
  const mine = role === "user";
  return (
    <div className={cn("flex", mine ? "justify-end" : "justify-start")}>
      <div
        className={cn(
          "max-w-[85%] rounded-2xl px-4 py-2",
          mine ? "bg-primary text-primary-foreground whitespace-pre-wrap" : "min-w-24 border bg-card text-card-foreground",
        )}
        data-role={role}
        data-live={live ? "true" : undefined}
      >
        {mine ? children : <Markdown>{children}</Markdown>}
      </div>
    </div>
  );
}

const NO_STOPPED: ReadonlySet<string> = new Set();

const StoredMessages = memo(function StoredMessages({ messages, stopped }: { messages: StoredMessage[]; stopped: ReadonlySet<string> }) {
  return messages.map((m) => (
    <Fragment key={m.id}>
      <MessageBubble role={m.role}>{m.content}</MessageBubble>
      {stopped.has(m.id) ? <StoppedMark /> : null}
    </Fragment>
  ));
});

function RenameDialog({ conversation, onClose }: { conversation: Conversation | null; onClose(): void }) {
  const client = useQueryClient();
  const [title, setTitle] = useState("");
  useEffect(() => setTitle(conversation?.title ?? ""), [conversation]);
  const rename = useMutation({
    mutationFn: (next: string) => assistantApi.aiChat.updateConversation({ id: conversation!.id, title: next }),
    onSuccess: () => {
      toast.success("Sohbet adı güncellendi");
      void client.invalidateQueries({ queryKey: assistantKeys.all });
      onClose();
    },
    onError: (e) => toast.error(userErrorText(e, "Sohbet adı güncellenemedi")),
  });
  const trimmed = title.trim();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (trimmed && trimmed.length <= TITLE_MAX) rename.mutate(trimmed);
  };
  return (
    <Dialog open={conversation !== null} onOpenChange={(open) => (open ? undefined : onClose())}>
      <DialogContent>
        <form onSubmit={submit} className="flex flex-col gap-4">
          <DialogHeader>
            <DialogTitle>Sohbeti yeniden adlandır</DialogTitle>
            <DialogDescription>En fazla {TITLE_MAX} karakter.</DialogDescription>
          </DialogHeader>
          <Input aria-label="Sohbet adı" value={title} maxLength={TITLE_MAX} onChange={(e) => setTitle(e.target.value)} autoFocus />
          <DialogFooter>
            <Button variant="outline" onClick={onClose}>
              Vazgeç
            </Button>
            <Button type="submit" disabled={!trimmed || rename.isPending}>
              Kaydet
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

export default function AssistantScreen() {
  const session = useSession();
  const client = useQueryClient();
  const active = useScreenActive();
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [newChatModel, setNewChatModel] = useState<ModelId>(DEFAULT_MODEL);
  const [draft, setDraft] = useState("");
  const [pending, setPending] = useState<Pending | null>(null);
  const [renaming, setRenaming] = useState<Conversation | null>(null);
  // Stored messages after which the user stopped the reply, for this run of the screen.
  const [stoppedAfter, setStoppedAfter] = useState<ReadonlySet<string>>(NO_STOPPED);
  const stopRef = useRef<AbortController | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  // The Markdown renderer loads with the first reply otherwise; that would delay its first piece.
  useEffect(() => void import("@/components/ui/markdown-content"), []);

  const list = useActiveQuery({
    queryKey: assistantKeys.conversations(),
    queryFn: () => assistantApi.aiChat.listConversations(),
  });
  const conversation = useActiveQuery({
    queryKey: assistantKeys.conversation(selectedId ?? ""),
    queryFn: () => assistantApi.aiChat.getConversation({ id: selectedId! }),
    enabled: selectedId !== null,
  });
  const shown = selectedId !== null ? conversation.data : undefined;
  const model: ModelId = selectedId !== null ? effectiveModel(shown?.model ?? list.data?.items.find((c) => c.id === selectedId)?.model) : newChatModel;
  const streaming = pending?.streaming ?? false;

  const changeModel = useMutation({
    mutationFn: (next: ModelId) => assistantApi.aiChat.updateConversation({ id: selectedId!, model: next }),
    onSuccess: () => void client.invalidateQueries({ queryKey: assistantKeys.all }),
    onError: (e) => toast.error(userErrorText(e, "Model değiştirilemedi")),
  });
  const remove = useMutation({
    mutationFn: (id: string) => assistantApi.aiChat.removeConversation({ id }),
    onSuccess: (_r, id) => {
      toast.success("Konuşma silindi");
      if (id === selectedId) setSelectedId(null);
      client.removeQueries({ queryKey: assistantKeys.conversation(id) });
      void client.invalidateQueries({ queryKey: assistantKeys.conversations() });
    },
    onError: (e) => toast.error(userErrorText(e, "Konuşma silinemedi")),
  });

  const stop = useCallback(() => stopRef.current?.abort(), []);

  // Escape stops the reply, wherever the focus is, while this screen is shown.
  useEffect(() => {
    if (!streaming || !active) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        stop();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [streaming, active, stop]);

  // Follow the conversation as it grows.
  const followEnd = useCallback(() => {
    const el = scrollRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, []);
  useEffect(followEnd, [followEnd, shown?.messages.length]);

  async function send(text: string) {
    const question = text.trim();
    if (!question || streaming) return;
    let conversationId = selectedId;
    let history: ChatMessage[] = (shown?.messages ?? []).map((m) => ({ role: m.role, content: m.content }));
    if (conversationId === null) {
      try {
        const created = await assistantApi.aiChat.createConversation({ model: newChatModel });
        conversationId = created.id;
        history = [];
        client.setQueryData(assistantKeys.conversation(created.id), created);
        setSelectedId(created.id);
      } catch (e) {
        toast.error(userErrorText(e, "Sohbet başlatılamadı"));
        return;
      }
    }
    const id = conversationId;
    setDraft("");
    const reply = new ReplyText();
    setPending({ conversationId: id, question, text: reply, streaming: true, base: history.length, stopped: false });
    const controller = new AbortController();
    stopRef.current = controller;
    try {
      const response = await sendChat(
        { conversationId: id, modelId: model, messages: [...history, { role: "user", content: question }] },
        { apiUrl: session.apiUrl, signal: controller.signal },
      );
      if (!response.ok) {
        await response.body?.cancel().catch(() => undefined);
        toast.error(await failureText(response));
        setDraft((d) => d || question);
      } else {
        await readReplyStream(
          response.body,
          (piece) => reply.append(piece),
          controller.signal,
        );
      }
    } catch (e) {
      if (!controller.signal.aborted) toast.error(userErrorText(e));
    } finally {
      stopRef.current = null;
      const stopped = controller.signal.aborted;
      setPending((p) => (p && p.conversationId === id ? { ...p, streaming: false, stopped } : p));
      // The server keeps what was sent; show its copy, then drop the local one.
      const reread = () =>
        Promise.all([
          client.invalidateQueries({ queryKey: assistantKeys.conversation(id) }),
          client.invalidateQueries({ queryKey: assistantKeys.conversations() }),
        ]).catch(() => undefined);
      await reread();
      // A stopped reply is stored once the server notices the stop, a moment later: read again
      // rather than let the part already shown vanish.
      const stored = client.getQueryData<Conversation>(assistantKeys.conversation(id))?.messages ?? [];
      const hasReply = stored.length > history.length + 1 && stored[stored.length - 1]!.role === "assistant";
      if (!hasReply && controller.signal.aborted && reply.get() !== "") {
        await new Promise((resolve) => window.setTimeout(resolve, STOPPED_REREAD_MS));
        await reread();
      }
      if (stopped) {
        // The mark moves to the server's copy: after its reply, or after the question when the
        // stop came before any text.
        const after = client.getQueryData<Conversation>(assistantKeys.conversation(id))?.messages ?? [];
        const last = after.length > history.length ? after[after.length - 1] : undefined;
        if (last) setStoppedAfter((s) => new Set(s).add(last.id));
      }
      setPending((p) => (p && p.conversationId === id && !p.streaming ? null : p));
    }
  }

  const onComposerKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send(draft);
    }
  };

  const items = list.data?.items ?? [];
  const messages = shown?.messages ?? NO_MESSAGES;
  const showPending = pending && pending.conversationId === selectedId;
  // Once the server's copy holds the question (and then the reply), the local one is not shown.
  const storedQuestion = !!showPending && messages.length > pending.base;
  const storedReply = storedQuestion && messages.length > pending!.base + 1 && messages[messages.length - 1]!.role === "assistant";

  return (
    <section className="flex h-full min-h-0">
      <aside className="flex w-72 shrink-0 flex-col border-r" aria-label="Sohbetler">
        <div className="flex items-center justify-between gap-2 p-4">
          <h1 className="text-xl font-semibold">AI Asistan</h1>
          <Button
            size="sm"
            variant="outline"
            disabled={streaming}
            onClick={() => {
              setSelectedId(null);
              setDraft("");
            }}
          >
            <MessageSquarePlus aria-hidden="true" />
            Yeni Sohbet
          </Button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
          {list.isPending ? (
            <div className="flex flex-col gap-2 p-2">
              <Skeleton className="h-12" />
              <Skeleton className="h-12" />
            </div>
          ) : list.isError ? (
            <p className="p-2 text-sm text-destructive">{userErrorText(list.error)}</p>
          ) : items.length === 0 ? (
            <p className="p-2 text-sm text-muted-foreground">Henüz sohbet yok.</p>
          ) : (
            <ul className="flex flex-col gap-0.5">
              {items.map((c) => (
                <li key={c.id} className={cn("group flex items-center rounded-md hover:bg-accent", c.id === selectedId && "bg-accent")}>
                  <button
                    type="button"
                    disabled={streaming}
                    onClick={() => setSelectedId(c.id)}
                    aria-current={c.id === selectedId ? "true" : undefined}
                    className="flex min-w-0 flex-1 flex-col items-start px-3 py-2 text-left"
                  >
                    <span className="w-full truncate text-sm font-medium">{c.title}</span>
                    <span className="text-xs text-muted-foreground">
                      {effectiveModel(c.model)} · {notificationAge(c.updatedAt)}
                    </span>
                  </button>
                  <Button
                    size="icon"
                    variant="ghost"
                    className="size-7"
                    aria-label={`${c.title}: yeniden adlandır`}
                    onClick={() => setRenaming({ ...c, messages: [] })}
                  >
                    <Pencil aria-hidden="true" />
                  </Button>
                  <Button
                    size="icon"
                    variant="ghost"
                    className="size-7"
                    aria-label={`${c.title}: sil`}
                    disabled={streaming && pending?.conversationId === c.id}
                    onClick={() => remove.mutate(c.id)}
                  >
                    <Trash2 aria-hidden="true" />
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </aside>

      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex items-center justify-between gap-3 border-b px-5 py-3">
          <h2 className="truncate font-medium">{selectedId ? (shown?.title ?? "…") : "Yeni sohbet"}</h2>
          <div className="w-60">
            <Select
              value={model}
              disabled={streaming}
              onValueChange={(v) => {
                const next = v as ModelId;
                if (selectedId === null) setNewChatModel(next);
                else if (next !== model) changeModel.mutate(next);
              }}
            >
              <SelectTrigger aria-label="Model">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {OFFERED_MODELS.map((m) => (
                  <SelectItem key={m} value={m}>
                    {m}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
        </header>

        <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto px-5 py-4" aria-live="polite" data-testid="assistant-messages">
          {selectedId !== null && conversation.isPending ? (
            <Skeleton className="h-24 w-full" />
          ) : messages.length === 0 && !showPending ? (
            <div className="flex h-full flex-col items-center justify-center gap-2 text-center text-muted-foreground">
              <Bot className="size-10" aria-hidden="true" />
              <p>Bir soru yazın; yanıt yazıldıkça burada görünür.</p>
            </div>
          ) : (
            <div className="flex flex-col gap-3">
              <StoredMessages messages={messages} stopped={stoppedAfter} />
              {showPending ? (
                <>
                  {storedQuestion ? null : <MessageBubble role="user">{pending.question}</MessageBubble>}
                  {storedReply ? (
                    pending.stopped ? <StoppedMark /> : null
                  ) : (
                    <LiveReply text={pending.text} streaming={pending.streaming} stopped={pending.stopped} onGrow={followEnd} />
                  )}
                </>
              ) : null}
            </div>
          )}
        </div>

        <form
          className="flex items-end gap-2 border-t px-5 py-3"
          onSubmit={(e) => {
            e.preventDefault();
            void send(draft);
          }}
        >
          <Textarea
            aria-label="Mesaj"
            placeholder="Asistana sorun… (Enter gönderir, Shift+Enter yeni satır)"
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={onComposerKey}
            rows={2}
            className="min-h-0 flex-1 resize-none"
          />
          {streaming ? (
            <Button type="button" variant="outline" onClick={stop} aria-label="Durdur (Esc)">
              <Square aria-hidden="true" />
              Durdur
            </Button>
          ) : (
            <Button type="submit" disabled={!draft.trim()} aria-label="Gönder">
              <SendHorizontal aria-hidden="true" />
              Gönder
            </Button>
          )}
        </form>
      </div>
      <RenameDialog conversation={renaming} onClose={() => setRenaming(null)} />
    </section>
  );
}
