// Every record and procedure family of the platform, from one place.
export * from "./tasks";
export * from "./notifications";
export * from "./workspace";
