import { Toaster as Sonner, toast } from "sonner";
import { useTheme } from "@/lib/theme";

/** The toast area: bottom right, in the resolved theme (light or dark, never "system"). */
export function Toaster() {
  const { resolved } = useTheme();
  return (
    <Sonner
      theme={resolved}
      position="bottom-right"
      richColors
      closeButton
      toastOptions={{ className: "font-sans" }}
    />
  );
}

export { toast };
