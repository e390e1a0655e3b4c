// The procedure error lives in the contract shared with the platform stand-in.
export * from "@contract/procedure-error";
