// What other parts of the UI may use from notifications: the working-hours schedule the
// reminders follow, which the work-hours screen shows.
export type { ScheduleDay, ScheduleTemplate } from "./api/procedures";
