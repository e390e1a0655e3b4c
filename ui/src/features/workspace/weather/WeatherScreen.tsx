import { ScreenPlaceholder } from "../shell/ScreenPlaceholder";

export default function WeatherScreen() {
  return <ScreenPlaceholder title="Hava Durumu" />;
}
