/*
 * Writes a connectivity result as the page's record, with each check step as an object of four
 * fields.
 */
#include "app/commands/connectivity_json.h"

#include <utility>

#include "app/commands/json_values.h"

namespace orvane {

Json to_json(const ConnectionConnectivityResult& result) {
  Json checks = Json::array();
  // Steps keep the order of result.checks, so the page shows them in the order the check produced
  // them.
  for (const ConnectivityCheckStep& step : result.checks) {
    checks.push_back({{"id", step.id}, {"title", step.title}, {"status", step.status}, {"detail", step.detail}});
  }
  Json out = Json::object();
  out["ok"] = result.ok;
  out["latencyMs"] = result.latency_ms;
  out["modelCount"] = result.model_count;
  out["model"] = value_or_null(result.model);
  out["checkedAt"] = result.checked_at;
  out["message"] = result.message;
  out["recommendation"] = result.recommendation;
  out["checks"] = std::move(checks);
  return out;
}

}  // namespace orvane
