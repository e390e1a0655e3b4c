#pragma once
// Serves the embedded UI from the GResource bundle under melvora://app/ with the security
// headers on every response.
#include <webkit2/webkit2.h>

#include "bridge/asset_policy.h"

namespace melvora {

void register_asset_scheme(WebKitWebContext* context);

}  // namespace melvora
