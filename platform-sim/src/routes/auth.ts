// The sign-in page, the token exchange, refresh and sign-out.
import type { Context, Hono } from "hono";
import type { Sim } from "../sim.ts";

const escape = (s: string) =>
  s.replace(/[&<>"']/g, (ch) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[ch]!);

const CHALLENGE = /^[A-Za-z0-9_-]{43,128}$/;

/** Codes go only to a listener on this machine: a code sent anywhere else could be stolen. */
function loopbackCallback(value: string | undefined): URL | null {
  if (!value) return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  const loopback = url.hostname === "127.0.0.1" || url.hostname === "localhost" || url.hostname === "[::1]";
  return url.protocol === "http:" && loopback && !url.username && !url.password ? url : null;
}

interface LoginParams {
  callback: URL;
  challenge: string;
  state: string;
}

function readParams(get: (k: string) => string | undefined): LoginParams | string {
  const callback = loopbackCallback(get("callback"));
  if (!callback) return "Geri dönüş adresi eksik ya da bu bilgisayardaki bir adres değil.";
  const method = get("code_challenge_method");
  if (method !== "S256") return "Yalnızca S256 kod doğrulaması desteklenir.";
  const challenge = get("code_challenge") ?? "";
  if (!CHALLENGE.test(challenge)) return "Kod doğrulama değeri (code_challenge) geçersiz.";
  const state = get("state") ?? "";
  if (state === "" || state.length > 512) return "Durum değeri (state) eksik.";
  return { callback, challenge, state };
}

function page(title: string, body: string): string {
  return `<!doctype html>
<html lang="tr"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escape(title)}</title>
<style>
  :root { color-scheme: light dark; font-family: system-ui, sans-serif; }
  body { max-width: 34rem; margin: 3rem auto; padding: 0 1rem; }
  h1 { font-size: 1.5rem; } .note { opacity: .75; font-size: .9rem; }
  form { margin: .6rem 0; } button { width: 100%; text-align: left; padding: .8rem 1rem; border-radius: .6rem;
    border: 1px solid #8884; background: transparent; font: inherit; cursor: pointer; }
  button:hover, button:focus-visible { border-color: #3b82f6; outline: none; }
  .name { font-weight: 600; } .meta { display: block; font-size: .85rem; opacity: .75; margin-top: .2rem; }
  .error { border: 1px solid #dc2626; border-radius: .6rem; padding: 1rem; }
</style></head><body>${body}</body></html>`;
}

export function registerAuthRoutes(app: Hono<any>, sim: Sim): void {
  app.get("/login", (c) => {
    const params = readParams((k) => c.req.query(k));
    if (typeof params === "string") {
      return c.html(page("Demo girişi", `<h1>Demo girişi</h1><p class="error" role="alert">${escape(params)}</p>`), 400);
    }
    const hidden = (name: string, value: string) => `<input type="hidden" name="${name}" value="${escape(value)}">`;
    const users = sim.state.users
      .map((u) => {
        const roles = u.roles.map((r) => r.label).join(", ") || "rol yok";
        return `<form method="post" action="/login">
  ${hidden("callback", params.callback.toString())}${hidden("code_challenge", params.challenge)}
  ${hidden("code_challenge_method", "S256")}${hidden("state", params.state)}${hidden("user", u.id)}
  <button type="submit"><span class="name">${escape(u.name)}</span> — ${escape(u.title)}
  <span class="meta">${escape(roles)} · ${escape(u.demoNote)}</span></button></form>`;
      })
      .join("\n");
    return c.html(
      page(
        "Demo girişi",
        `<h1>Demo girişi</h1><p class="note">Yerel demo sunucusu. Bir kullanıcı seçin; tarayıcı uygulamaya geri döner.</p>${users}`,
      ),
    );
  });

  app.post("/login", async (c) => {
    const form = await c.req.parseBody().catch(() => ({}) as Record<string, unknown>);
    const get = (k: string) => (typeof form[k] === "string" ? (form[k] as string) : undefined);
    const params = readParams(get);
    if (typeof params === "string") {
      return c.html(page("Demo girişi", `<h1>Demo girişi</h1><p class="error" role="alert">${escape(params)}</p>`), 400);
    }
    const user = sim.user(get("user") ?? "");
    if (!user) return c.html(page("Demo girişi", `<h1>Demo girişi</h1><p class="error" role="alert">Kullanıcı bulunamadı.</p>`), 400);
    const code = sim.auth.issueCode(user.id, params.challenge, params.callback.toString());
    const target = new URL(params.callback.toString());
    target.searchParams.set("code", code);
    target.searchParams.set("state", params.state);
    return c.redirect(target.toString(), 302);
  });

  app.post("/api/auth/token-exchange", async (c) => {
    const body = await jsonBody(c);
    if (!body || typeof body.code !== "string" || typeof body.code_verifier !== "string" || !body.code || !body.code_verifier) {
      return c.json({ error: "invalid_request", message: "`code` ve `code_verifier` gerekli." }, 400);
    }
    const result = sim.auth.exchange(body.code, body.code_verifier);
    sim.changed();
    if (!result.ok) return c.json({ error: result.error, message: result.description }, 400);
    return c.json(result.pair, 200, { "cache-control": "no-store" });
  });

  app.post("/api/auth/refresh-token", async (c) => {
    const body = await jsonBody(c);
    if (!body || typeof body.refreshToken !== "string" || body.refreshToken === "") {
      return c.json({ error: "invalid_request", message: "`refreshToken` gerekli." }, 400);
    }
    const result = sim.auth.refresh(body.refreshToken);
    sim.changed();
    if (!result.ok) {
      const message = result.reason === "reused" ? "Yenileme anahtarı ikinci kez kullanıldı; oturum sonlandırıldı." : "Oturum geçersiz.";
      return c.json({ error: "invalid_grant", message }, 401);
    }
    return c.json(result.pair, 200, { "cache-control": "no-store" });
  });

  app.post("/api/auth/logout", async (c) => {
    const body = await jsonBody(c);
    if (!body || typeof body.refreshToken !== "string") {
      return c.json({ error: "invalid_request", message: "`refreshToken` gerekli." }, 400);
    }
    sim.auth.logout(body.refreshToken);
    sim.changed();
    // The same answer whether or not the token was known.
    return c.json({ success: true });
  });
}

async function jsonBody(c: Context): Promise<Record<string, unknown> | null> {
  try {
    const v: unknown = JSON.parse(await c.req.text());
    return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}
