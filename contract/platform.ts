// The platform's procedures, once: the UI's client is typed by this router, and the platform
// stand-in's handlers must answer what it says.
import type { IdentityProcedures, ProfileProcedures, TaskProcedures } from "./procedures/tasks";
import type {
  NotificationProcedures,
  PomodoroProcedures,
  PresenceProcedures,
  WorkHoursProcedures,
} from "./procedures/notifications";
import type {
  AiChatProcedures,
  AppUpdateProcedures,
  FeedbackProcedures,
  KnowledgeBaseProcedures,
  WeatherProcedures,
  WhatsappProcedures,
} from "./procedures/workspace";

export interface PlatformProcedures {
  tasks: TaskProcedures;
  profile: ProfileProcedures;
  identity: IdentityProcedures;
  notifications: NotificationProcedures;
  pomodoro: PomodoroProcedures;
  workHours: WorkHoursProcedures;
  presence: PresenceProcedures;
  whatsapp: WhatsappProcedures;
  weather: WeatherProcedures;
  portalKnowledgeBase: KnowledgeBaseProcedures;
  aiChat: AiChatProcedures;
  feedback: FeedbackProcedures;
  appUpdate: AppUpdateProcedures;
}
