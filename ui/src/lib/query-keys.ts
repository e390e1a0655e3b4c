// Every cache key of the UI, one factory per feature. Keys are arrays whose first element
// names the feature, so invalidating `taskKeys.all` reaches every task read and nothing else.
// Procedure reads put the procedure's input last, so two inputs are two entries.

export const hostKeys = {
  all: ["host"] as const,
  appIdentity: () => [...hostKeys.all, "app-identity"] as const,
  settings: () => [...hostKeys.all, "settings"] as const,
  shortcutStatus: () => [...hostKeys.all, "global-shortcut-status"] as const,
};

export const sessionKeys = {
  all: ["session"] as const,
  profile: () => [...sessionKeys.all, "profile"] as const,
};

export const taskKeys = {
  all: ["tasks"] as const,
  lists: () => [...taskKeys.all, "list"] as const,
  list: (input: unknown) => [...taskKeys.lists(), input] as const,
  stats: () => [...taskKeys.all, "stats"] as const,
  detail: (id: number | string) => [...taskKeys.all, "detail", String(id)] as const,
  flowRules: () => [...taskKeys.all, "flow-rules"] as const,
  shoots: (input: unknown) => [...taskKeys.all, "shoots", input] as const,
};

export const timerKeys = {
  all: ["timer"] as const,
  active: () => [...timerKeys.all, "active"] as const,
};

export const pomodoroKeys = {
  all: ["pomodoro"] as const,
  current: () => [...pomodoroKeys.all, "current"] as const,
};

export const notificationKeys = {
  all: ["notifications"] as const,
  unreadCount: () => [...notificationKeys.all, "unread-count"] as const,
  list: (input: unknown) => [...notificationKeys.all, "list", input] as const,
};

export const ingestKeys = {
  all: ["ingest"] as const,
  volumes: () => [...ingestKeys.all, "volumes"] as const,
  roots: (volumePath: string) => [...ingestKeys.all, "roots", volumePath] as const,
  files: (rootPath: string) => [...ingestKeys.all, "files", rootPath] as const,
  diskSpace: (path: string) => [...ingestKeys.all, "disk-space", path] as const,
};

export const updateKeys = {
  all: ["updates"] as const,
  check: () => [...updateKeys.all, "check"] as const,
};

export const workHoursKeys = {
  all: ["work-hours"] as const,
  attendance: () => [...workHoursKeys.all, "attendance"] as const,
  schedule: () => [...workHoursKeys.all, "schedule"] as const,
  leave: () => [...workHoursKeys.all, "leave"] as const,
};

export const knowledgeBaseKeys = {
  all: ["knowledge-base"] as const,
  categories: () => [...knowledgeBaseKeys.all, "categories"] as const,
  articles: (input: unknown) => [...knowledgeBaseKeys.all, "articles", input] as const,
  article: (id: number | string) => [...knowledgeBaseKeys.all, "article", String(id)] as const,
};

export const briefingKeys = {
  all: ["briefings"] as const,
  list: () => [...briefingKeys.all, "list"] as const,
  content: (id: string) => [...briefingKeys.all, "content", id] as const,
};

export const weatherKeys = {
  all: ["weather"] as const,
  companyCurrent: () => [...weatherKeys.all, "company-current"] as const,
  forecast: (input: unknown) => [...weatherKeys.all, "forecast", input] as const,
};

export const assistantKeys = {
  all: ["assistant"] as const,
  conversations: () => [...assistantKeys.all, "conversations"] as const,
  conversation: (id: number | string) => [...assistantKeys.all, "conversation", String(id)] as const,
};

export const whatsappKeys = {
  all: ["whatsapp"] as const,
  conversations: () => [...whatsappKeys.all, "conversations"] as const,
  messages: (conversationId: number | string) => [...whatsappKeys.all, "messages", String(conversationId)] as const,
  unreadCount: () => [...whatsappKeys.all, "unread-count"] as const,
};
