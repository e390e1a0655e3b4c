import { CancelledError } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import { ProcedureError } from "./api/procedure-error";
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
  ])("shows %s", (_n, error, text) => {
    expect(userErrorText(error)).toBe(text);
  });

  it("uses the caller's fallback", () => {
    expect(userErrorText(null, "Kaydedilemedi")).toBe("Kaydedilemedi");
  });
});
