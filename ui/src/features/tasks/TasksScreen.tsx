import { ScreenPlaceholder } from "../workspace/shell/ScreenPlaceholder";

export default function TasksScreen() {
  return <ScreenPlaceholder title="Görevler" />;
}
