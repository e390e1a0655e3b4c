import { ScreenPlaceholder } from "../shell/ScreenPlaceholder";

export default function BriefingsScreen() {
  return <ScreenPlaceholder title="Brifingler" />;
}
