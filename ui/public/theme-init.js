// Applies the stored theme before the first paint. A separate file because the content
// security policy allows no inline script.
(function () {
  var setting;
  try {
    setting = window.localStorage.getItem("theme");
  } catch {
    setting = null;
  }
  if (setting !== "light" && setting !== "dark") setting = "system";
  var dark =
    setting === "dark" ||
    (setting === "system" &&
      typeof window.matchMedia === "function" &&
      window.matchMedia("(prefers-color-scheme: dark)").matches);
  var root = document.documentElement;
  if (dark) root.classList.add("dark");
  else root.classList.remove("dark");
  root.style.colorScheme = dark ? "dark" : "light";
})();
