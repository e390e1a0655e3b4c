// The feedback dialog's procedures (typed by the contract shared with the stand-in).
import { apiClient } from "@/lib/api/client";

export type { FeedbackDraft, FeedbackSubmitInput as SubmitInput } from "@contract/procedures/workspace";

export const feedbackApi = apiClient;
