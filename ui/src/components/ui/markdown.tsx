import { lazy, Suspense } from "react";
import type { MarkdownProps } from "./markdown-content";
import { Skeleton } from "./skeleton";

const MarkdownContent = lazy(() => import("./markdown-content"));

/** Markdown without raw HTML; links open in the desktop's browser. The parser loads on first use. */
export function Markdown(props: MarkdownProps) {
  return (
    <Suspense fallback={<Skeleton className="h-24 w-full" />}>
      <MarkdownContent {...props} />
    </Suspense>
  );
}
export type { MarkdownProps };
