/** The body of a screen that has not been built yet. */
export function ScreenPlaceholder({ title }: { title: string }) {
  return (
    <section className="flex h-full flex-col gap-2 p-8">
      <h1 className="text-2xl font-semibold">{title}</h1>
      <p className="text-muted-foreground">Bu ekran hazırlanıyor.</p>
    </section>
  );
}
