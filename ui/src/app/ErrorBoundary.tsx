import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { captureException } from "@/lib/crash-reporting";

interface Props {
  children: ReactNode;
}

interface State {
  failed: boolean;
}

/** Replaces a crashed screen with a way back instead of a blank window. */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error("[DESKTOP ERROR]", error, info.componentStack);
    captureException(error, {
      tags: { source: "client", app: "desktop" },
      contexts: { react: { componentStack: info.componentStack ?? "" } },
    });
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" role="alert">
        <h1 className="text-xl font-semibold">Bir Hata Oluştu</h1>
        <p className="text-muted-foreground">Uygulama beklenmeyen bir hatayla karşılaştı. Lütfen tekrar deneyin.</p>
        <Button onClick={() => this.setState({ failed: false })}>Tekrar Dene</Button>
      </div>
    );
  }
}
