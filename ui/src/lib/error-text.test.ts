import { CancelledError } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import { ProcedureError } from "./api/procedure-error";
import { HostError } from "./desktop/ipc";
import { CONNECTION_PROBLEM, userErrorText } from "./error-text";

describe("user-facing error text", () => {
  it.each([
    ["an error's message", new Error("Görev bulunamadı"), "Görev bulunamadı"],
    ["a procedure error's message", new ProcedureError("NOT_FOUND"), "Not Found"],
    ["a host rejection string", "Token kaydedilemedi: x", CONNECTION_PROBLEM],
    ["an empty message", new Error(""), CONNECTION_PROBLEM],
    ["a transport failure", new TypeError("anything"), CONNECTION_PROBLEM],
    ["a cancellation", new DOMException("The user aborted", "AbortError"), CONNECTION_PROBLEM],
    ["the query cache's own cancellation", new CancelledError(), CONNECTION_PROBLEM],
    ["a fetch failure", new Error("Failed to fetch"), CONNECTION_PROBLEM],
    ["a timeout", new Error("Request TIMED OUT after 30s"), CONNECTION_PROBLEM],
    ["a connection failure", new Error("Connection refused"), CONNECTION_PROBLEM],
    // Errors with a code are judged by the code, not by words in their text.
    ["a host failure's message", new HostError("failed", "Rapor açılamadı: bağlantı yok"), "Rapor açılamadı: bağlantı yok"],
    ["a busy host's message", new HostError("busy", "Başka bir aktarım zaten devam ediyor"), "Başka bir aktarım zaten devam ediyor"],
    ["a host command that does not exist", new HostError("unknown_command", "Command x not found"), CONNECTION_PROBLEM],
    ["host arguments that do not fit", new HostError("invalid_args", "invalid args `path` for command `x`"), CONNECTION_PROBLEM],
    ["an operation the window may not use", new HostError("denied", "x (window main) not allowed by ACL"), CONNECTION_PROBLEM],
    ["a platform timeout", new ProcedureError("TIMEOUT"), CONNECTION_PROBLEM],
    ["a gateway timeout with the server's text", new ProcedureError("GATEWAY_TIMEOUT", { message: "Sunucu yanıt vermedi" }), CONNECTION_PROBLEM],
    ["a refusal whose text mentions a connection", new ProcedureError("CONFLICT", { message: "Bağlantı (connection) zaten kayıtlı" }), "Bağlantı (connection) zaten kayıtlı"],
  ])("shows %s", (_n, error, text) => {
    expect(userErrorText(error)).toBe(text);
  });

  it("uses the caller's fallback", () => {
    expect(userErrorText(null, "Kaydedilemedi")).toBe("Kaydedilemedi");
  });
});
