// The workspace screens' procedures: WhatsApp inbox, weather, knowledge base, assistant, feedback.
import type { ProcedureDef } from "../procedure";

// ---- WhatsApp ----

export interface WaConversation {
  id: string;
  customerName: string | null;
  phone: string | null;
  unreadCount: number;
  lastMessage: string | null;
  lastMessageAt: Date | string | null;
  lastCustomerMessageAt?: Date | string | null;
}

export type DeliveryStatus = "queued" | "sent" | "delivered" | "read" | "failed";

export interface WaMessage {
  id: string;
  direction: "inbound" | "outbound";
  type: string;
  body: string | null;
  templateName: string | null;
  mediaUrl: string | null;
  status: DeliveryStatus | null;
  sentByName?: string | null;
  createdAt: Date | string;
}

export interface WhatsappProcedures {
  listConversations: ProcedureDef<void, { items: WaConversation[]; total: number }>;
  getConversationMessages: ProcedureDef<{ conversationId: string }, { conversation: WaConversation; items: WaMessage[] }>;
  sendReply: ProcedureDef<{ conversationId: string; message: string }, WaMessage>;
  unreadCount: ProcedureDef<void, { count: number }>;
}

// ---- Weather ----

export interface CompanyWeather {
  location?: { name?: string | null; address?: string | null; lat?: number | null; lng?: number | null } | null;
  temperature: number;
  weatherCode: number;
}

export interface ForecastInput {
  lat: number;
  lng: number;
  hours: number;
}

export interface HourForecast {
  time: Date;
  /** °C */
  temperature: number;
  /** m/s */
  windSpeed: number;
  /** m/s */
  windGust: number;
  /** km */
  visibility: number;
  /** mm/h */
  precipitationIntensity: number;
  /** % */
  precipitationProbability: number;
  /** % */
  humidity: number;
  /** % */
  cloudCover: number;
  /** km; null when unknown */
  cloudBase: number | null;
  weatherCode: number;
}

export interface WeatherProcedures {
  companyCurrent: ProcedureDef<void, CompanyWeather>;
  forecast: ProcedureDef<ForecastInput, { hours: HourForecast[] }>;
}

// ---- Knowledge base ----

export interface KbCategory {
  id: string;
  name: string;
  slug?: string;
  articleCount?: number;
}

export interface KbCard {
  id: string;
  title: string;
  excerpt: string | null;
  isPinned: boolean;
  tags: string[] | null;
  categoryId: string | null;
  categoryName: string | null;
  updatedAt?: Date | string;
}

export interface KbArticle extends KbCard {
  content: string;
}

export interface ArticlesInput {
  page: number;
  limit: number;
  categoryId?: string;
  search?: string;
}

export interface KnowledgeBaseProcedures {
  listCategories: ProcedureDef<void, { items: KbCategory[] }>;
  listArticlesPage: ProcedureDef<ArticlesInput, { items: KbCard[]; total: number; page: number; limit: number; totalPages: number }>;
  getArticle: ProcedureDef<{ id: string }, KbArticle>;
}

// ---- Assistant ----

export interface ConversationSummary {
  id: string;
  title: string;
  model: string | null;
  updatedAt: Date | string;
  messageCount?: number;
}

export interface StoredMessage {
  id: string;
  role: "user" | "assistant" | "system";
  content: string;
  createdAt?: Date | string;
}

export interface Conversation extends ConversationSummary {
  messages: StoredMessage[];
}

export interface AiChatProcedures {
  listConversations: ProcedureDef<void, { items: ConversationSummary[] }>;
  getConversation: ProcedureDef<{ id: string }, Conversation>;
  createConversation: ProcedureDef<{ model: string; title?: string }, Conversation>;
  updateConversation: ProcedureDef<{ id: string; title?: string; model?: string }, ConversationSummary>;
  removeConversation: ProcedureDef<{ id: string }, { success: boolean }>;
}

// ---- Feedback ----

export interface FeedbackDraft {
  title: string;
  description: string;
  category: string;
  priority: string;
  original_text: string;
}

export type ClientEnvironmentName = "production" | "development";

export interface ClientContext {
  app_version: string;
  environment: ClientEnvironmentName;
  viewport: string;
  device_pixel_ratio: number;
  color_scheme: "light" | "dark";
  locale: string;
  timezone: string;
}

/** What the feedback procedures learn about the client beside the text. */
export interface FeedbackClientFields {
  os: string;
  browser: string;
  screen_resolution: string;
  client_context: ClientContext;
}

export interface FeedbackSubmitInput extends FeedbackDraft, FeedbackClientFields {
  submitter_name: string | null;
  submitter_email: string | null;
}

export interface FeedbackProcedures {
  analyze: ProcedureDef<{ text: string } & FeedbackClientFields, FeedbackDraft>;
  submit: ProcedureDef<FeedbackSubmitInput, { success: boolean; id?: string }>;
}

// ---- Updates ----

/** The platform's answer to `appUpdate.check`. */
export interface UpdatePolicy {
  version: string;
  minVersion: string;
  releaseNotes: string;
  forceUpdate: boolean;
}

export interface AppUpdateProcedures {
  check: ProcedureDef<{ platform: string; target: string }, UpdatePolicy>;
}
