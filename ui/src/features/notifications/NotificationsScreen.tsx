// The main window's "notifications" page: the shared panel, links followed in this window.
import { useSession } from "@/shared/session-context";
import { useNavActions } from "@/shared/navigation";
import { followLink } from "@/shared/link-routing";
import { LIST_LIMIT } from "./api/queries";
import { NotificationPanel } from "./components/NotificationPanel";

export default function NotificationsScreen() {
  const { apiUrl, authenticated } = useSession();
  const nav = useNavActions();
  return (
    <div className="mx-auto h-full max-w-3xl">
      <NotificationPanel limit={LIST_LIMIT} enabled={authenticated} onOpenLink={(link) => followLink(link, apiUrl, nav)} />
    </div>
  );
}
