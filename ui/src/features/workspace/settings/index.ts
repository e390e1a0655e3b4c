// The settings screen, for the tests of features whose switches live on it.
export { default } from "./SettingsScreen";
