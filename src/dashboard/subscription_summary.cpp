/*
 * Derives the account's plan label and the per-subscription progress entries from the service's
 * subscription list and progress items. Only subscriptions whose status is exactly "active" count
 * in either. Each progress item is paired with the subscription it carries, or else with a listed
 * subscription of the same id. The items are then merged into entries keyed by subscription id,
 * and each entry is converted in order.
 */
#include "dashboard/subscription_summary.h"

#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/text.h"

namespace orvane {

namespace {

constexpr std::string_view kActiveStatus = "active";

// A name that is blank after trimming counts as absent, so the label falls back to the group id,
// e.g. "Group 5". Otherwise the trimmed name is used.
std::string group_label(const RemoteSubscription& s) {
  if (s.group) {
    const std::string_view name = trim_white_space(s.group->name);
    if (!name.empty()) return std::string(name);
  }
  return fmt::format("Group {}", s.group_id);
}

// An entry without progress leaves the quota, expiry and remaining-days fields at their defaults
// in to_progress.
struct Entry {
  RemoteSubscription subscription;
  std::optional<RemoteSubscriptionProgress> progress;
};

SubscriptionProgress to_progress(const Entry& entry) {
  const RemoteSubscription& s = entry.subscription;
  SubscriptionProgress out;
  out.subscription_id = s.id;
  out.group_id = s.group_id;
  out.reset_card_count = s.reset_card_count;
  out.reset_card_batches = s.reset_card_batches;
  // A carried group's name is taken as given. The progress item's group name is used only when the
  // subscription carries no group.
  if (s.group) {
    out.group_name = s.group->name;
  } else if (entry.progress && entry.progress->group_name) {
    out.group_name = *entry.progress->group_name;
  } else {
    out.group_name = fmt::format("Group {}", s.group_id);
  }
  if (entry.progress) {
    out.daily = entry.progress->daily;
    out.weekly = entry.progress->weekly;
    out.monthly = entry.progress->monthly;
    out.expires_at = entry.progress->expires_at;
    out.days_remaining = entry.progress->days_remaining;
  }
  return out;
}

}  // namespace

std::string subscription_plan_label(const std::vector<RemoteSubscription>& subscriptions) {
  // The set drops duplicate labels and orders them by bytes. For example, two active subscriptions
  // in "Pro" and one in "Basic" give "Basic · Pro".
  std::set<std::string> labels;
  for (const auto& s : subscriptions) {
    if (s.status == kActiveStatus) labels.insert(group_label(s));
  }
  if (labels.empty()) return "无活跃订阅";
  std::string joined;
  for (const std::string& label : labels) {
    if (!joined.empty()) joined += " · ";
    joined += label;
  }
  return joined;
}

std::vector<SubscriptionProgress> merge_subscription_progress(
    const std::vector<RemoteSubscription>& subscriptions,
    const std::vector<RemoteSubscriptionProgressEnvelope>& progress) {
  std::vector<Entry> entries;
  // A linear search by id means a later entry for the same id replaces the earlier one in its
  // original position. So a progress item overrides the plain subscription entry without
  // reordering the list.
  auto put = [&entries](Entry entry) {
    for (Entry& existing : entries) {
      if (existing.subscription.id == entry.subscription.id) {
        existing = std::move(entry);
        return;
      }
    }
    entries.push_back(std::move(entry));
  };
  for (const auto& s : subscriptions) {
    if (s.status == kActiveStatus) put({s, std::nullopt});
  }
  for (const auto& item : progress) {
    // A subscription carried by the item takes precedence over the listed one. An item that pairs
    // with nothing, or whose paired subscription is not active, is skipped.
    std::optional<RemoteSubscription> paired = item.subscription;
    if (!paired) {
      for (const auto& s : subscriptions) {
        if (s.id == item.progress.subscription_id) {
          paired = s;
          break;
        }
      }
    }
    if (!paired || paired->status != kActiveStatus) continue;
    put({*paired, item.progress});
  }
  std::vector<SubscriptionProgress> out;
  out.reserve(entries.size());
  for (const Entry& entry : entries) out.push_back(to_progress(entry));
  return out;
}

}  // namespace orvane
