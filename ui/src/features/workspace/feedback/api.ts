// The feedback dialog's procedures.
import { createRouterClient, type ProcedureDef } from "@/lib/api/client";
import type { ClientFields } from "./client-fields";

export interface FeedbackDraft {
  title: string;
  description: string;
  category: string;
  priority: string;
  original_text: string;
}

export interface SubmitInput extends FeedbackDraft, ClientFields {
  submitter_name: string | null;
  submitter_email: string | null;
}

interface FeedbackRouter {
  feedback: {
    analyze: ProcedureDef<{ text: string } & ClientFields, FeedbackDraft>;
    submit: ProcedureDef<SubmitInput, { success: boolean; id?: string }>;
  };
}

export const feedbackApi = createRouterClient<FeedbackRouter>();
