import { ExternalLink, FolderOpen, X } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Skeleton } from "@/components/ui/skeleton";
import { toast } from "@/components/ui/sonner";
import { Switch } from "@/components/ui/switch";
import { globalShortcutStatus, openUrlInBrowser } from "@/lib/desktop/commands";
import type { AppSettings } from "@/lib/desktop/types";
import { openDialog } from "@/lib/desktop/window";
import { environmentResult } from "@/lib/environment";
import { hostKeys } from "@/lib/query-keys";
import { useTheme, type ThemeSetting } from "@/lib/theme";
import { cn } from "@/lib/cn";
import { useSession } from "@/shared/session-context";
import { useActiveQuery } from "@/shared/screen-activity";
import { FALLBACK_USER_NAME, initials, THEME_LABEL } from "@/shared/display-names";
import { useAppIdentity } from "@/shared/app-identity";
import { saveErrorText, shortcutView } from "./settings-rules";
import {
  DeliveryVerifyButton,
  folderConflict,
  setBackupFolder,
  setProofEnabled,
  useBackupFolder,
  useProofEnabled,
} from "@/features/ingest";

const environment = environmentResult.ok ? environmentResult.environment : null;

function EnvironmentBadge() {
  if (!environment) return null;
  return <Badge variant={environment.chip ?? "secondary"}>{environment.settingsLabel}</Badge>;
}

function Row({ label, description, children }: { label: string; description?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-x-6 gap-y-2 border-t py-3 first:border-t-0">
      <div className="min-w-0 flex-1">
        <p className="text-sm font-medium">{label}</p>
        {description ? <div className="text-sm text-muted-foreground">{description}</div> : null}
      </div>
      <div className="flex min-w-0 items-center gap-2">{children}</div>
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>{title}</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col">{children}</CardContent>
    </Card>
  );
}

const THEMES: readonly ThemeSetting[] = ["system", "light", "dark"];

// The same choice as the sidebar's theme button, laid out so every option can be seen and picked.
function ThemeRow() {
  const { setting, setTheme } = useTheme();
  return (
    <Row label="Tema" description="Sistem, masaüstünün açık ya da koyu görünümünü izler.">
      <div role="radiogroup" aria-label="Tema" className="flex gap-1 rounded-md bg-muted p-1">
        {THEMES.map((t) => (
          <button
            key={t}
            type="button"
            role="radio"
            aria-checked={setting === t}
            onClick={() => setTheme(t)}
            className={cn(
              "rounded px-3 py-1 text-sm focus-visible:outline-2 focus-visible:outline-ring",
              setting === t ? "bg-background font-medium shadow-sm" : "text-muted-foreground",
            )}
          >
            {THEME_LABEL[t]}
          </button>
        ))}
      </div>
    </Row>
  );
}

function ShortcutRow() {
  const status = useActiveQuery({ queryKey: hostKeys.shortcutStatus(), queryFn: globalShortcutStatus, staleTime: Infinity, retry: false });
  const view = status.data ? shortcutView(status.data) : status.isError ? shortcutView({ accelerator: "", state: "unavailable" }) : null;
  return (
    <Row label="Uygulamayı Öne Getir" description={view?.explanation}>
      {view ? (
        <kbd className="rounded border bg-muted px-2 py-0.5 font-mono text-xs" data-testid="shortcut-state">
          {view.value}
        </kbd>
      ) : (
        <Skeleton className="h-5 w-24" />
      )}
    </Row>
  );
}

function ProofRow() {
  const on = useProofEnabled();
  return (
    <Row
      label="Aktarım kanıtı (ASC MHL) ve rapor"
      description="Her aktarımda hedef klasöre ASC MHL geçmişi ve yazdırılabilir bir aktarım raporu yazılır."
    >
      <Switch
        aria-label="Aktarım kanıtı (ASC MHL) ve rapor"
        checked={on}
        onCheckedChange={(v) => {
          setProofEnabled(v);
          toast.success(v ? "Aktarım kanıtı açıldı" : "Aktarım kanıtı kapatıldı");
        }}
      />
    </Row>
  );
}

// "Yedek Klasör": a second destination every transfer also writes to; empty means none.
function BackupFolderRow({ baseFolder }: { baseFolder: string | null }) {
  const folder = useBackupFolder();
  const store = (path: string | null, success: string) => {
    try {
      setBackupFolder(path);
      toast.success(success);
    } catch (error) {
      toast.error("Ayar kaydedilemedi", { description: saveErrorText(error) });
    }
  };
  async function choose() {
    let path: string | null;
    try {
      path = await openDialog({ directory: true, title: "Yedek Klasör Seçin" });
    } catch {
      toast.error("Klasör seçilemedi");
      return;
    }
    if (!path) return; // cancelled
    const conflict = folderConflict(baseFolder, path);
    if (conflict) {
      toast.error(conflict, { description: "Yedek için ana klasörün dışında, tercihen başka bir diskte bir klasör seçin." });
      return;
    }
    store(path, "Yedek klasör ayarlandı");
  }
  return (
    <Row
      label="Yedek Klasör"
      description={
        <>
          <span className="font-mono text-xs break-all" data-testid="backup-folder">
            {folder ?? "Seçilmedi"}
          </span>
          <span className="block">
            {folder
              ? "Her aktarım bu klasöre de aynı klasör düzeniyle yazılır."
              : "Seçerseniz her aktarım ikinci bir kopya olarak bu klasöre de yazılır."}
          </span>
        </>
      }
    >
      <Button variant="outline" size="sm" aria-label={folder ? "Yedek klasörü değiştir" : "Yedek klasör seç"} onClick={() => void choose()}>
        <FolderOpen />
        {folder ? "Değiştir" : "Seç"}
      </Button>
      {folder ? (
        <Button variant="ghost" size="sm" aria-label="Yedek klasörü kaldır" onClick={() => store(null, "Yedek klasör kaldırıldı")}>
          <X />
          Kaldır
        </Button>
      ) : null}
    </Row>
  );
}

export default function SettingsScreen() {
  const session = useSession();
  const app = useAppIdentity();
  const [busy, setBusy] = useState<keyof AppSettings | null>(null);
  const { settings } = session;
  const name = session.user?.name || settings.user_name || FALLBACK_USER_NAME;
  const email = session.user?.email ?? settings.user_email;
  const image = session.user?.image ?? settings.user_image;

  async function save(key: keyof AppSettings, patch: Partial<AppSettings>, success: string) {
    setBusy(key);
    try {
      await session.updateSettings(patch);
      toast.success(success);
    } catch (error) {
      toast.error("Ayar kaydedilemedi", { description: saveErrorText(error) });
    } finally {
      setBusy(null);
    }
  }

  async function chooseBaseFolder() {
    let path: string | null;
    try {
      path = await openDialog({ directory: true, title: "Ana Klasör Seçin" });
    } catch {
      toast.error("Klasör seçilemedi");
      return;
    }
    if (!path) return; // cancelled
    await save("base_folder", { base_folder: path }, "Ana klasör ayarlandı");
  }

  const open = (url: string) => openUrlInBrowser(url).catch(() => toast.error("Bağlantı açılamadı"));
  const origin = session.apiUrl.replace(/\/+$/, "");

  return (
    <section className="mx-auto flex max-w-3xl flex-col gap-6 p-8">
      <header>
        <h1 className="text-2xl font-semibold">Ayarlar</h1>
        <p className="text-muted-foreground">Hesap, medya aktarımı ve uygulama seçenekleri</p>
      </header>

      <Section title="Hesap">
        <div className="flex items-center gap-4 pb-3">
          {image ? (
            <img src={image} alt="" className="size-12 rounded-full object-cover" />
          ) : (
            <span className="flex size-12 items-center justify-center rounded-full bg-primary text-base font-semibold text-primary-foreground">
              {initials(name)}
            </span>
          )}
          <div className="min-w-0">
            <p className="truncate font-medium">{name}</p>
            <p className="truncate text-sm text-muted-foreground">{email || "—"}</p>
          </div>
        </div>
        <Row label="Sunucu" description={<span className="font-mono text-xs break-all">{origin || "—"}</span>}>
          <EnvironmentBadge />
        </Row>
      </Section>

      <Section title="Medya Aktarımı">
        <Row
          label="Ana Klasör"
          description={
            <span className="font-mono text-xs break-all" data-testid="base-folder">
              {settings.base_folder ?? "Seçilmedi"}
            </span>
          }
        >
          <Button variant="outline" size="sm" onClick={() => void chooseBaseFolder()} disabled={busy === "base_folder"}>
            <FolderOpen />
            Değiştir
          </Button>
        </Row>
        <BackupFolderRow baseFolder={settings.base_folder} />
        <Row label="Çift Doğrulama" description="Kopyalanan her dosya kaynaktan ikinci kez okunarak doğrulanır (daha yavaş, daha güvenli).">
          <Switch
            aria-label="Çift Doğrulama"
            checked={settings.verify_source}
            disabled={busy === "verify_source"}
            onCheckedChange={(on) =>
              void save("verify_source", { verify_source: on }, on ? "Çift doğrulama açıldı" : "Çift doğrulama kapatıldı")
            }
          />
        </Row>
      </Section>

      <Section title="Teslimat">
        <ProofRow />
        <Row
          label="Teslimatı Doğrula"
          description="Teslim edilmiş bir klasördeki her dosya ASC MHL geçmişine göre yeniden okunur; eksik, değişmiş ve yeni dosyalar raporlanır."
        >
          <DeliveryVerifyButton />
        </Row>
      </Section>

      <Section title="Uygulama">
        <Row label="Otomatik Başlat" description="Oturum açtığınızda uygulama kendiliğinden başlar.">
          <Switch
            aria-label="Otomatik Başlat"
            checked={settings.auto_start}
            disabled={busy === "auto_start"}
            onCheckedChange={(on) =>
              void save(
                "auto_start",
                { auto_start: on },
                on ? "Otomatik başlatma etkinleştirildi" : "Otomatik başlatma devre dışı bırakıldı",
              )
            }
          />
        </Row>
        <ThemeRow />
        <ShortcutRow />
        <Row label="Sürüm">
          <span className="font-mono text-sm" data-testid="settings-version">
            {app ? app.version : "…"}
          </span>
          <EnvironmentBadge />
        </Row>
      </Section>

      <Section title="Yasal">
        <Row label="Gizlilik Politikası">
          <Button variant="ghost" size="sm" aria-label="Gizlilik Politikasını aç" onClick={() => void open(`${origin}/privacy`)}>
            <ExternalLink />
            Aç
          </Button>
        </Row>
        <Row label="Kullanım Koşulları">
          <Button variant="ghost" size="sm" aria-label="Kullanım Koşullarını aç" onClick={() => void open(`${origin}/terms`)}>
            <ExternalLink />
            Aç
          </Button>
        </Row>
      </Section>
    </section>
  );
}
