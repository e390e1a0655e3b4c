// The platform procedures behind notifications, the work timer, the office pomodoro and the
// presence heartbeat, with the fields this feature reads.
import { apiClient } from "@/lib/api/client";

export type {
  MySchedule,
  NotificationList,
  PlatformNotification,
  Pomodoro,
  ScheduleDay,
  ScheduleTemplate,
  UnreadCount,
} from "@contract/procedures/notifications";
export type { ActiveTimer, StoppedTimer } from "@contract/procedures/tasks";

// The platform's client, typed by the contract shared with the stand-in.
export const api = apiClient;
