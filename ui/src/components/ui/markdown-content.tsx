// The Markdown renderer itself; loaded on demand through markdown.tsx so the parser stays
// out of the first-load bundle.
import type { MouseEvent, ReactNode } from "react";
import ReactMarkdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openUrlInBrowser } from "@/lib/desktop/commands";
import { cn } from "@/lib/cn";

/** Only web and mail links leave the page, and only through the desktop's browser. */
export function externalLink(href: string | undefined): string | null {
  if (!href) return null;
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  return url.protocol === "https:" || url.protocol === "http:" || url.protocol === "mailto:" ? url.href : null;
}

function Link({ href, children }: { href?: string | undefined; children?: ReactNode }) {
  const target = externalLink(href);
  const onClick = (e: MouseEvent) => {
    // The web view must never navigate away from the app; other schemes do nothing at all.
    e.preventDefault();
    if (target) openUrlInBrowser(target).catch(() => undefined);
  };
  return (
    <a href={target ?? undefined} onClick={onClick} className="text-info underline underline-offset-2">
      {children}
    </a>
  );
}

const components: Components = {
  a: ({ href, children }) => <Link href={href}>{children}</Link>,
  table: ({ children }) => (
    <div className="my-3 overflow-x-auto">
      <table className="w-full border-collapse text-sm">{children}</table>
    </div>
  ),
  th: ({ children }) => <th className="border px-2 py-1 text-left font-semibold">{children}</th>,
  td: ({ children }) => <td className="border px-2 py-1">{children}</td>,
};

export interface MarkdownProps {
  children: string;
  className?: string;
}

export default function MarkdownContent({ children, className }: MarkdownProps) {
  return (
    <div
      className={cn(
        "text-sm leading-relaxed break-words [&_blockquote]:border-l-2 [&_blockquote]:pl-3 [&_blockquote]:text-muted-foreground [&_code]:rounded [&_code]:bg-muted [&_code]:px-1 [&_h1]:mt-4 [&_h1]:mb-2 [&_h1]:text-xl [&_h1]:font-semibold [&_h2]:mt-4 [&_h2]:mb-2 [&_h2]:text-lg [&_h2]:font-semibold [&_h3]:mt-3 [&_h3]:mb-1 [&_h3]:font-semibold [&_li]:my-0.5 [&_ol]:list-decimal [&_ol]:pl-5 [&_p]:my-2 [&_pre]:overflow-x-auto [&_pre]:rounded [&_pre]:bg-muted [&_pre]:p-3 [&_ul]:list-disc [&_ul]:pl-5",
        className,
      )}
    >
      {/* skipHtml: raw HTML in a document is dropped, never rendered. */}
      <ReactMarkdown remarkPlugins={[remarkGfm]} skipHtml urlTransform={defaultUrlTransform} components={components}>
        {children}
      </ReactMarkdown>
    </div>
  );
}
