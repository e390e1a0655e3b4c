// How each notification type looks in a list: its tone (colour) and icon. Types the platform
// adds later fall back to the muted tone and the bell.
import {
  Bell,
  CircleCheck,
  CircleX,
  Clock,
  Currency,
  Folder,
  Share2,
  Shield,
  Sparkles,
  TriangleAlert,
  type LucideIcon,
} from "lucide-react";
import type { Tone } from "@/components/ui/badge";

export interface TypeLook {
  tone: Tone;
  icon: LucideIcon;
}

const look = (tone: Tone, icon: LucideIcon = Bell): TypeLook => ({ tone, icon });

const LOOKS: Record<string, TypeLook> = {
  invoice_due: look("warning", Clock),
  task_due: look("warning", Clock),
  task_internal_review: look("warning", Folder),
  task_revision_requested: look("warning", TriangleAlert),
  task_publish_outcome_unknown: look("warning", TriangleAlert),
  ad_plan_drift: look("warning", TriangleAlert),
  domain_expiring: look("warning", TriangleAlert),
  domain_zone_pending_stale: look("warning"),
  tls_certificate_renewal_blocked: look("warning", Shield),
  hosting_expiring: look("warning", TriangleAlert),

  invoice_issued: look("info"),
  task_assigned: look("info", Folder),
  task_client_review: look("info", Folder),
  ad_plan_activation_pending: look("info", Clock),
  brand_suggestion_pending: look("info", Sparkles),
  leave_requested: look("info"),
  portal_lead_received: look("info"),
  lead_received: look("info"),
  application_received: look("info"),

  invoice_overdue: look("destructive", TriangleAlert),
  retainer_period_close_failed: look("destructive", TriangleAlert),
  retainer_auto_issue_failed: look("destructive", TriangleAlert),
  task_publish_failed: look("destructive", TriangleAlert),
  ad_plan_push_failed: look("destructive", TriangleAlert),
  meta_ad_account_cap_reset_failed: look("destructive", TriangleAlert),
  hosting_renewal_proforma_failed: look("destructive", TriangleAlert),
  task_rejected: look("destructive", CircleX),
  quote_rejected: look("destructive", CircleX),
  domain_zone_vanished: look("destructive"),
  wordpress_site_offline: look("destructive"),
  wordpress_access_revoke_failed: look("destructive"),

  task_approved: look("success", CircleCheck),
  quote_accepted: look("success", CircleCheck),
  task_published: look("success", Share2),
  payment_received: look("success", Currency),
  domain_zone_activated: look("success"),

  project_update: look("primary", Folder),
  leave_reviewed: look("primary"),

  system: look("muted"),
  wordpress_access_closed: look("muted"),
  task_assigned_partner: look("muted", Folder),
};

const FALLBACK = look("muted");

export const notificationLook = (type: string): TypeLook =>
  Object.prototype.hasOwnProperty.call(LOOKS, type) ? LOOKS[type]! : FALLBACK;

/** The count badge: above 99 it reads "99+". */
export const countBadgeText = (count: number): string => (count > 99 ? "99+" : String(count));
