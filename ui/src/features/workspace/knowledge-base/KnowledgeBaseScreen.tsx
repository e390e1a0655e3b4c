import { ScreenPlaceholder } from "../shell/ScreenPlaceholder";

export default function KnowledgeBaseScreen() {
  return <ScreenPlaceholder title="Bilgi Bankası" />;
}
