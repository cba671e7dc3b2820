#pragma once
// The relay service's catalogue of promotions for the desktop application. Entries are checked
// strictly and dropped silently when anything about them is off; the texts are passed on as plain
// data for the page to show as text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace orvane {

struct RelayContext;

// One entry as kept: texts trimmed, id, icon and surfaces lower-cased, the surfaces sorted and each
// once, an empty call-to-action label replaced by "打开", empty times as none.
struct DesktopPromotion {
  std::string id, title, summary, target_url, cta_label, badge, icon;
  std::vector<std::string> surfaces;
  bool enabled = false;
  int32_t sort_order = 0;
  std::optional<std::string> starts_at, ends_at;
};

// The catalogue's data read, normalised, filtered and sorted (by sort order, then id).
// An unreadable catalogue is an AppError Json; one of another schema version is refused.
std::vector<DesktopPromotion> select_desktop_promotions(const Json& data);

// GET /desktop/promotions under the session's server, without a bearer token ("请先登录账号" when
// signed out), as select_desktop_promotions gives it.
std::vector<DesktopPromotion> list_desktop_promotions(const RelayContext& relay);

}  // namespace orvane
