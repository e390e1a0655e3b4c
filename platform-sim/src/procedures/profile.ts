import type { Registry } from "../rpc.ts";
import type { User } from "../types.ts";

export function profileOf(u: User) {
  return {
    id: u.id,
    identity: { id: u.id, email: u.email },
    name: u.name,
    email: u.email,
    image: u.image,
    title: u.title,
    roles: u.roles.map((r) => ({ roleName: r.roleName, label: r.label })),
    permissions: { canApprove: u.canApprove },
  };
}

export const procedures: Registry = {
  "profile.me": { handler: (_input, { user }) => profileOf(user) },
  "identity.id": { handler: (_input, { user }) => ({ id: user.id }) },
};
