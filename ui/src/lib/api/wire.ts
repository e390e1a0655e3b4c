// The wire codec lives in the contract shared with the platform stand-in.
export * from "@contract/wire";
