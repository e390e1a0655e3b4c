// The signed-in person as the platform describes them.
import { callProcedure } from "@/lib/api/client";
import type { AppSettings } from "@/lib/desktop/types";

export interface Profile {
  name?: string | null;
  email?: string | null;
  image?: string | null;
  roles?: { roleName?: string }[] | null;
}

export const fetchProfile = async (): Promise<Profile> => {
  const value = await callProcedure(["profile", "me"]);
  return typeof value === "object" && value !== null ? (value as Profile) : {};
};

const orNull = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export const isOwnerProfile = (p: Profile): boolean =>
  Array.isArray(p.roles) && p.roles.some((r) => r?.roleName === "owner");

/** The three user fields of the settings, from the profile; an empty value counts as none. */
export const userFieldsOf = (p: Profile): Pick<AppSettings, "user_name" | "user_email" | "user_image"> => ({
  user_name: orNull(p.name),
  user_email: orNull(p.email),
  user_image: orNull(p.image),
});

export const CLEARED_USER_FIELDS: Pick<AppSettings, "user_name" | "user_email" | "user_image"> = {
  user_name: null,
  user_email: null,
  user_image: null,
};
