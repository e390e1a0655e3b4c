import { ScreenPlaceholder } from "../shell/ScreenPlaceholder";

export default function AssistantScreen() {
  return <ScreenPlaceholder title="AI Asistan" />;
}
