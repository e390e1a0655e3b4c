// jsdom has no matchMedia; this one answers the dark-mode query and can change it live.
type Listener = (event: MediaQueryListEvent) => void;

let systemDark = false;
const lists = new Set<{ query: string; listeners: Set<Listener> }>();

export function setSystemDark(dark: boolean): void {
  systemDark = dark;
  for (const list of lists) {
    for (const l of Array.from(list.listeners)) l({ matches: matches(list.query) } as MediaQueryListEvent);
  }
}

const matches = (query: string) => systemDark && query === "(prefers-color-scheme: dark)";

export function installMatchMedia(): void {
  systemDark = false;
  lists.clear();
  window.matchMedia = (query: string) => {
    const entry = { query, listeners: new Set<Listener>() };
    lists.add(entry);
    return {
      media: query,
      get matches() {
        return matches(query);
      },
      onchange: null,
      addEventListener: (_type: string, l: Listener) => entry.listeners.add(l),
      removeEventListener: (_type: string, l: Listener) => entry.listeners.delete(l),
      addListener: (l: Listener) => entry.listeners.add(l),
      removeListener: (l: Listener) => entry.listeners.delete(l),
      dispatchEvent: () => true,
    } as unknown as MediaQueryList;
  };
}
