import { ScreenPlaceholder } from "../shell/ScreenPlaceholder";

export default function WorkHoursScreen() {
  return <ScreenPlaceholder title="Çalışma Saatlerim" />;
}
