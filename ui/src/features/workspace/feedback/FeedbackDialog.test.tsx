import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ProcedureError } from "@/lib/api/procedure-error";
import { installFakeIpc } from "@/test/fake-ipc";
import { renderWithProviders, testSession } from "@/test/render";
import { fakePlatform, type ProcedureHandler } from "@/test/stream-platform";
import { DEV_BUILD } from "@/lib/build-config";
import { clientFields, environmentOfBuild, type ClientEnvironment } from "./client-fields";
import { FeedbackDialog } from "./FeedbackDialog";

describe("clientFields", () => {
  it("names the desktop client, cuts the user agent to 100 characters and fills the context", () => {
    const env: ClientEnvironment = {
      userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15 Extra/1.0",
      screenWidth: 1920,
      screenHeight: 1080,
      innerWidth: 1100,
      innerHeight: 750,
      devicePixelRatio: 1.25,
      locale: "tr-TR",
      timezone: "Europe/Istanbul",
    };
    expect(clientFields(env, "1.1.0", "dark")).toEqual({
      os: "Melvora Desktop (Linux, WebKitGTK)",
      browser: `WebKitGTK ${env.userAgent.slice(0, 100)}`,
      screen_resolution: "1920x1080",
      client_context: {
        app_version: "1.1.0",
        environment: "production",
        viewport: "1100x750",
        device_pixel_ratio: 1.25,
        color_scheme: "dark",
        locale: "tr-TR",
        timezone: "Europe/Istanbul",
      },
    });
    expect(clientFields(env, "1.1.0", "dark").browser).toHaveLength("WebKitGTK ".length + 100);
    expect(clientFields(env, "1.1.0", "dark", environmentOfBuild(true)).client_context.environment).toBe("development");
  });

  it.each([
    [true, "development"],
    [false, "production"],
  ])("a build with the development flag %s reports the environment %s", (dev, name) => {
    expect(environmentOfBuild(dev)).toBe(name);
  });
});

const ANALYSIS = { title: "Aktarım donuyor", description: "Kart takınca donuyor.", category: "not_working", priority: "high", original_text: "kart takınca donuyor" };

function setup(procedures: Record<string, ProcedureHandler>) {
  const platform = fakePlatform(procedures, () => ipc);
  const ipc = installFakeIpc({ handlers: { "host:window.set_theme": () => null, "host:app.version": () => "1.1.0", ...platform.handlers } });
  const session = testSession();
  renderWithProviders(<FeedbackDialog open onOpenChange={() => undefined} />, { ipc, session });
  return platform;
}

describe("FeedbackDialog", () => {
  it("write, confirm with edits, thanks: both calls carry the client fields, the submit the sender", async () => {
    const platform = setup({ "feedback.analyze": () => ANALYSIS, "feedback.submit": () => ({ success: true }) });
    const box = screen.getByLabelText("Neyi bildirmek istiyorsunuz?") as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: "x".repeat(5003) } });
    expect(box.value).toHaveLength(5000);
    expect(screen.getByText("5000/5000")).toBeTruthy();
    fireEvent.change(box, { target: { value: "kart takınca donuyor" } });
    fireEvent.click(screen.getByRole("button", { name: "Devam" }));

    expect(await screen.findByText("Geri Bildirimi Onaylayın")).toBeTruthy();
    const analyzed = platform.calls.find(([p]) => p === "feedback.analyze")![1] as Record<string, unknown>;
    expect(analyzed.text).toBe("kart takınca donuyor");
    expect(analyzed.os).toBe("Melvora Desktop (Linux, WebKitGTK)");
    expect(analyzed.browser).toBe(`WebKitGTK ${navigator.userAgent.slice(0, 100)}`);
    expect(analyzed.screen_resolution).toMatch(/^\d+x\d+$/);
    expect(analyzed.client_context).toMatchObject({ app_version: "1.1.0", environment: environmentOfBuild(DEV_BUILD) });

    const title = screen.getByDisplayValue("Aktarım donuyor");
    fireEvent.change(title, { target: { value: "Kart takınca uygulama donuyor" } });
    fireEvent.click(screen.getByRole("button", { name: "Onayla ve Gönder" }));
    expect(await screen.findByText("Teşekkürler!")).toBeTruthy();
    const submitted = platform.calls.find(([p]) => p === "feedback.submit")![1] as Record<string, unknown>;
    expect(submitted).toMatchObject({
      ...ANALYSIS,
      title: "Kart takınca uygulama donuyor",
      submitter_name: "Ayşe Yılmaz",
      submitter_email: "ayse@ajans.example",
      os: analyzed.os,
      browser: analyzed.browser,
      screen_resolution: analyzed.screen_resolution,
    });
    expect(submitted.client_context).toEqual(analyzed.client_context);
  });

  it.each([
    ["analysis", "Analiz başarısız", { "feedback.analyze": () => { throw new ProcedureError("INTERNAL_SERVER_ERROR", { message: "Model kapalı" }); } }],
    ["submit", "Geri bildirim gönderilemedi", { "feedback.analyze": () => ANALYSIS, "feedback.submit": () => { throw new ProcedureError("BAD_REQUEST", { message: "Eksik alan" }); } }],
  ])("a failed %s says %s and stays on its step", async (which, text, procedures) => {
    setup(procedures as Record<string, ProcedureHandler>);
    fireEvent.change(screen.getByLabelText("Neyi bildirmek istiyorsunuz?"), { target: { value: "bir şey" } });
    fireEvent.click(screen.getByRole("button", { name: "Devam" }));
    if (which === "submit") {
      await screen.findByText("Geri Bildirimi Onaylayın");
      fireEvent.click(screen.getByRole("button", { name: "Onayla ve Gönder" }));
    }
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toMatch(new RegExp(`^${text}: `));
    await waitFor(() => expect(screen.queryByText("Teşekkürler!")).toBeNull());
  });

  it("keeps the second step's edits through Geri and Devam, also when the text is changed and analysed again", async () => {
    // Radix Select asks the DOM for pointer capture and scrolling, which jsdom lacks.
    Object.assign(Element.prototype, { hasPointerCapture: () => false, releasePointerCapture: () => undefined, scrollIntoView: () => undefined });
    const platform = setup({ "feedback.analyze": () => ANALYSIS, "feedback.submit": () => ({ success: true }) });
    fireEvent.change(screen.getByLabelText("Neyi bildirmek istiyorsunuz?"), { target: { value: "kart takınca donuyor" } });
    fireEvent.click(screen.getByRole("button", { name: "Devam" }));
    fireEvent.change(await screen.findByDisplayValue("Aktarım donuyor"), { target: { value: "Kendi başlığım" } });
    fireEvent.keyDown(screen.getByRole("combobox", { name: "Kategori" }), { key: "Enter" });
    fireEvent.click(await screen.findByRole("option", { name: "Hata" }));
    expect(screen.getByRole("combobox", { name: "Kategori" })).toHaveTextContent("Hata");

    fireEvent.click(screen.getByRole("button", { name: "Geri" }));
    fireEvent.click(await screen.findByRole("button", { name: "Devam" }));
    expect(await screen.findByDisplayValue("Kendi başlığım")).toBeTruthy();
    expect(screen.getByRole("combobox", { name: "Kategori" })).toHaveTextContent("Hata");
    expect(platform.calls.filter(([p]) => p === "feedback.analyze")).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Geri" }));
    const box = await screen.findByLabelText("Neyi bildirmek istiyorsunuz?");
    expect(box).toHaveValue("kart takınca donuyor");
    fireEvent.change(box, { target: { value: "kart takınca donuyor, sonra kapanıyor" } });
    fireEvent.click(screen.getByRole("button", { name: "Devam" }));
    expect(await screen.findByDisplayValue("Kendi başlığım")).toBeTruthy();
    expect(platform.calls.filter(([p]) => p === "feedback.analyze")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Onayla ve Gönder" }));
    await screen.findByText("Teşekkürler!");
    expect(platform.calls.find(([p]) => p === "feedback.submit")![1]).toMatchObject({ title: "Kendi başlığım", category: "bug" });
  });
});
