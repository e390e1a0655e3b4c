import { describe, expect, it } from "vitest";
import { routeLink, type LinkTarget } from "./link-routing";

const API = "http://127.0.0.1:47831/";
const browser = (url: string): LinkTarget => ({ kind: "browser", url });

describe("link routing", () => {
  it.each<[string, LinkTarget]>([
    ["/dashboard/tasks/42", { kind: "task", id: "42" }],
    ["/dashboard/tasks/42/", { kind: "task", id: "42" }],
    ["korvanex://open/dashboard/tasks/7", { kind: "task", id: "7" }],
    ["korvanex://dashboard/tasks/7", browser(`http://127.0.0.1:47831/tasks/7`)],
    ["https://platform.example/dashboard/tasks/9?x=1", { kind: "task", id: "9" }],
    ["/dashboard/tasks/42/files", browser("http://127.0.0.1:47831/dashboard/tasks/42/files")],
    ["/portal/tasks/42", browser("http://127.0.0.1:47831/portal/tasks/42")],
    ["/partner", browser("http://127.0.0.1:47831/partner")],
    ["/", { kind: "dashboard" }],
    ["", { kind: "dashboard" }],
    ["/dashboard/", { kind: "dashboard" }],
    ["/dashboard", { kind: "dashboard" }],
    ["korvanex://open/", { kind: "dashboard" }],
    ["/dashboard/tasks", browser("http://127.0.0.1:47831/dashboard/tasks")],
    ["/dashboard/settings?tab=2#top", browser("http://127.0.0.1:47831/dashboard/settings?tab=2")],
    ["https://example.org/docs/a?b=c#frag", browser("https://example.org/docs/a?b=c#frag")],
    ["HTTPS://Example.org/Docs", browser("HTTPS://Example.org/Docs")],
    ["mailto:ayse@example.org", browser("http://127.0.0.1:47831/ayse@example.org")],
    ["korvanex://open/reports/7?y=2", browser("http://127.0.0.1:47831/reports/7?y=2")],
    ["http://[bad", browser("http://127.0.0.1:47831/http://[bad")],
  ])("%s", (link, target) => {
    expect(routeLink(link, API)).toStrictEqual(target);
  });
});
