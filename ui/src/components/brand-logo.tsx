import { buildConfig } from "@/lib/build-config";

/** The application's mark, the same drawing as its desktop icon. */
export function BrandLogo({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 256 256" className={className} role="img" aria-label={buildConfig.productName}>
      <defs>
        <linearGradient id="brand-logo-bg" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#4f46e5" />
          <stop offset="1" stopColor="#0e7490" />
        </linearGradient>
      </defs>
      <rect x="8" y="8" width="240" height="240" rx="56" fill="url(#brand-logo-bg)" />
      <path
        d="M60 188 V72 a8 8 0 0 1 14.4 -4.8 L128 138 l53.6 -70.8 A8 8 0 0 1 196 72 V188 a10 10 0 0 1 -20 0 V104 l-40 52.8 a10 10 0 0 1 -16 0 L80 104 V188 a10 10 0 0 1 -20 0 Z"
        fill="#ffffff"
      />
      <circle cx="196" cy="60" r="14" fill="#fbbf24" />
    </svg>
  );
}
