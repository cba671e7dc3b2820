#pragma once
// The page's form of the relay data this program reads into records of its own. Announcements, usage
// and payment answers are passed on as their shapes decoded them and have no form here.
#include <vector>

#include "base/json.h"
#include "zelk_api/desktop_promotions.h"

namespace orvane {

// id, title, summary, targetUrl, ctaLabel, badge, icon, surfaces, enabled, sortOrder, startsAt, endsAt.
Json to_json(const DesktopPromotion& promotion);
Json to_json(const std::vector<DesktopPromotion>& promotions);

}  // namespace orvane
