// What other parts of the UI may use from the task screens: the one overdue rule, so the
// dashboard's count can be checked against the task list's.
export { isOverdue } from "./rules/format";
