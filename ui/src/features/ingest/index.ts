// What other parts of the UI may use from media transfer: the settings screen's delivery check
// and the transfer-proof switch.
export { DeliveryVerifyButton } from "./DeliveryVerifyButton";
export { setProofEnabled, useProofEnabled } from "./proof";
