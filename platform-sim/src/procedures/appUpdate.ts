import { object, optStr } from "../input.ts";
import type { Registry } from "../rpc.ts";

export const procedures: Registry = {
  "appUpdate.check": {
    public: true,
    anyVersion: true,
    handler: (input, { state }) => {
      const o = object(input, true);
      optStr(o, "platform");
      optStr(o, "target");
      return { ...state.updatePolicy };
    },
  },
};
