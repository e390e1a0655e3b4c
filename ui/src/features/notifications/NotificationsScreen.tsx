import { ScreenPlaceholder } from "../workspace/shell/ScreenPlaceholder";

export default function NotificationsScreen() {
  return <ScreenPlaceholder title="Bildirimler" />;
}
