import { ScreenPlaceholder } from "../shell/ScreenPlaceholder";

export default function WhatsappScreen() {
  return <ScreenPlaceholder title="WhatsApp" />;
}
