/*
 * Renders desktop promotions for the page, one object per promotion in the given order. The
 * optional start and end times are sent as null when absent.
 */
#include "app/commands/relay_data_json.h"

#include "app/commands/json_values.h"

namespace orvane {

Json to_json(const DesktopPromotion& promotion) {
  Json out = Json::object();
  out["id"] = promotion.id;
  out["title"] = promotion.title;
  out["summary"] = promotion.summary;
  out["targetUrl"] = promotion.target_url;
  out["ctaLabel"] = promotion.cta_label;
  out["badge"] = promotion.badge;
  out["icon"] = promotion.icon;
  out["surfaces"] = promotion.surfaces;
  // enabled and sortOrder are passed as stored. No promotion is filtered or reordered here, so
  // disabled ones reach the page too.
  out["enabled"] = promotion.enabled;
  out["sortOrder"] = promotion.sort_order;
  out["startsAt"] = value_or_null(promotion.starts_at);
  out["endsAt"] = value_or_null(promotion.ends_at);
  return out;
}

Json to_json(const std::vector<DesktopPromotion>& promotions) {
  Json out = Json::array();
  for (const DesktopPromotion& promotion : promotions) out.push_back(to_json(promotion));
  return out;
}

}  // namespace orvane
