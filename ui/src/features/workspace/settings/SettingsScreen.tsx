import { ScreenPlaceholder } from "../shell/ScreenPlaceholder";

export default function SettingsScreen() {
  return <ScreenPlaceholder title="Ayarlar" />;
}
