import { ScreenPlaceholder } from "../workspace/shell/ScreenPlaceholder";

export default function IngestScreen() {
  return <ScreenPlaceholder title="Medya Aktarımı" />;
}
