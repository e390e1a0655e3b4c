export * from "./procedures";
export * from "./queries";
