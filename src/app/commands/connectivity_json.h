#pragma once
// The page's form of a connection's connectivity check.
#include "base/json.h"
#include "connectivity/connectivity_check.h"

namespace orvane {

// ok, latencyMs, modelCount, model, checkedAt, message, recommendation, checks (id, title, status, detail).
Json to_json(const ConnectionConnectivityResult& result);

}  // namespace orvane
