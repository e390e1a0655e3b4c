import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { installMatchMedia } from "./media";

beforeEach(() => installMatchMedia());

afterEach(() => {
  cleanup();
  delete window.__MELVORA_IPC__;
  document.documentElement.className = "";
  document.documentElement.removeAttribute("style");
  window.localStorage.clear();
});
