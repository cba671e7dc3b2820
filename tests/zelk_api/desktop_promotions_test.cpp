// The promotion catalogue: which entries survive the checks, how they are normalised and ordered.
#include "zelk_api/desktop_promotions.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/commands/relay_data_json.h"
#include "base/app_error.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

// Builds an entry that passes every check; an override whose value is null erases that field, any
// other value replaces it, e.g. {"enabled", nullptr} drops the field.
Json promotion(const std::string& id, Json overrides = Json::object()) {
  Json p = {{"id", id},           {"title", "T"},       {"target_url", "https://example.com/p"},
            {"icon", "sparkles"}, {"surfaces", {"overview"}}, {"enabled", true}};
  for (auto it = overrides.begin(); it != overrides.end(); ++it) {
    if (it.value().is_null()) {
      p.erase(it.key());
    } else {
      p[it.key()] = it.value();
    }
  }
  return p;
}

// The ids of the promotions kept, in the order returned.
std::string kept_ids(const Json& items) {
  std::string ids;
  // Wraps the items in a schema_version 1 catalogue and joins the kept ids with commas, so an
  // empty string means nothing was kept.
  for (const DesktopPromotion& p : select_desktop_promotions({{"schema_version", 1}, {"items", items}})) {
    ids += (ids.empty() ? "" : ",") + p.id;
  }
  return ids;
}

TEST(DesktopPromotions, FilterTable) {
  // 20 characters of prefix plus 2030 make a 2050-character link, which the "links" case expects
  // to be dropped for length.
  const std::string long_url = "https://example.com/" + std::string(2030, 'a');
  struct Case {
    const char* name;
    // A list, not a Json: a Json from a one-element brace list is that element under one compiler
    // and an array of it under another.
    std::vector<Json> items;
    const char* kept;
  };
  // Each case checks bounds from both sides. A 64-byte id is kept and a 65-byte id dropped. Sort
  // orders of -10000 and 10000 pass, while 10001 and -10001 do not. Eighty '标' characters are 240
  // UTF-8 bytes, yet that title is kept while 81 ASCII letters are dropped, so the title limit
  // counts characters rather than bytes. Any surface outside the allowed set drops the whole
  // entry, while duplicates and padded, capitalised names pass.
  const Case cases[] = {
      {"id trimmed and lower-cased", {promotion("  Spring-2026 ")}, "spring-2026"},
      {"ids that break the pattern",
       {promotion("-x"), promotion("_x"), promotion("a b"), promotion("a.b"), promotion(std::string(65, 'a')),
        promotion("")},
       ""},
      {"64-byte id", {promotion(std::string(64, 'a'))}, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"not enabled", {promotion("a", {{"enabled", nullptr}}), promotion("b", {{"enabled", false}})}, ""},
      {"sort order bounds",
       {promotion("a", {{"sort_order", 10001}}), promotion("b", {{"sort_order", -10000}}),
        promotion("c", {{"sort_order", 10000}}), promotion("d", {{"sort_order", -10001}})},
       "b,c"},
      {"title limits",
       {promotion("a", {{"title", "  "}}), promotion("b", {{"title", std::string(81, 't')}}),
        promotion("c", {{"title", [] { std::string s; for (int i = 0; i < 80; ++i) s += "标"; return s; }()}})},
       "c"},
      {"summary, badge and label limits",
       {promotion("a", {{"summary", std::string(241, 's')}}), promotion("b", {{"badge", std::string(25, 'b')}}),
        promotion("c", {{"cta_label", std::string(25, 'c')}}), promotion("d", {{"cta_label", std::string(24, 'c')}})},
       "d"},
      {"icons", {promotion("a", {{"icon", " TOOL "}}), promotion("b", {{"icon", "rocket"}}), promotion("c", {{"icon", nullptr}})}, "a"},
      {"surfaces",
       {promotion("a", {{"surfaces", {"overview", "discover", "overview"}}}), promotion("b", {{"surfaces", Json::array()}}),
        promotion("c", {{"surfaces", {"overview", "home"}}}), promotion("d", {{"surfaces", {" Discover "}}})},
       "a,d"},
      {"links",
       {promotion("a", {{"target_url", "http://example.com/"}}), promotion("b", {{"target_url", "https://u:p@example.com/"}}),
        promotion("c", {{"target_url", long_url}}), promotion("d", {{"target_url", "http://127.0.0.1:8080/x"}}),
        promotion("e", {{"target_url", "/relative"}}), promotion("f", {{"target_url", "javascript:alert(1)"}}),
        promotion("g", {{"target_url", " http://LOCALHOST/ "}})},
       "d,g"},
      {"periods",
       {promotion("a", {{"starts_at", "2026-01-01T00:00:00Z"}, {"ends_at", "2026-01-01T08:00:00+08:00"}}),
        promotion("b", {{"ends_at", "2026-01-01T00:00:00Z"}}),
        promotion("c", {{"starts_at", "yesterday"}}),
        promotion("d", {{"starts_at", "2026-01-01T00:00:00Z"}, {"ends_at", "2026-01-01T00:00:01Z"}}),
        promotion("e", {{"starts_at", "   "}})},
       "b,d,e"},
      {"order", {promotion("b", {{"sort_order", 5}}), promotion("a", {{"sort_order", 5}}), promotion("z", {{"sort_order", 1}})},
       "z,a,b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Json(c.items) turns the vector into a JSON array, whatever the number of entries.
    EXPECT_EQ(kept_ids(Json(c.items)), c.kept);
  }
}

TEST(DesktopPromotions, NormalisedFormAndDefaults) {
  // One entry shows the normalised output. Id, title, link and end time are trimmed, and the id is
  // lower-cased. Keys come out in camelCase, and surfaces come back as discover, overview. The
  // summary markup passes through unchanged. The absent label, badge, sort order and start time
  // take their defaults.
  const Json out = to_json(select_desktop_promotions(
      {{"schema_version", 1},
       {"items",
        {promotion(" A1 ", {{"title", " Hi "}, {"target_url", " https://example.com/x "}, {"ends_at", " 2026-02-01T00:00:00Z "},
                            {"surfaces", {"overview", "discover"}}, {"summary", "<b>x</b>"}})}}}));
  EXPECT_EQ(out.dump(),
            R"([{"id":"a1","title":"Hi","summary":"<b>x</b>","targetUrl":"https://example.com/x","ctaLabel":"打开","badge":"",)"
            R"("icon":"sparkles","surfaces":["discover","overview"],"enabled":true,"sortOrder":0,"startsAt":null,"endsAt":"2026-02-01T00:00:00Z"}])");
  // A catalogue with no items list yields an empty selection rather than an error, unlike a
  // missing schema_version.
  EXPECT_TRUE(select_desktop_promotions({{"schema_version", 1}}).empty());
}

TEST(DesktopPromotions, UnreadableOrUnsupportedCatalogues) {
  struct Case {
    Json data;
    const char* text;
  };
  // These fail the whole catalogue rather than dropping one entry. They are an unsupported schema,
  // a missing required field, a sort order of 2147483648 (one above the largest i32), and a wrong
  // type for enabled.
  const Case cases[] = {
      {{{"schema_version", 2}, {"items", Json::array()}}, "推广目录版本暂不支持，请升级 Orvane"},
      {{{"items", Json::array()}}, "配置格式错误：missing field `schema_version`"},
      {{{"schema_version", 1}, {"items", {promotion("a", {{"target_url", nullptr}})}}}, "配置格式错误：missing field `target_url`"},
      {{{"schema_version", 1}, {"items", {promotion("a", {{"sort_order", 2147483648LL}})}}},
       "配置格式错误：invalid value, expected i32 at field `sort_order`"},
      {{{"schema_version", 1}, {"items", {promotion("a", {{"enabled", "yes"}})}}},
       "配置格式错误：invalid type, expected a boolean at field `enabled`"},
  };
  for (const Case& c : cases) {
    try {
      select_desktop_promotions(c.data);
      // Reached only when no AppError was thrown; the expected text names the case in the failure.
      ADD_FAILURE() << c.text;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), c.text);
    }
  }
}

// The cases the page's sanitising passes too (frontend/src/shared/promotions/sanitize.test.ts): the
// page checks again what this catalogue returns, and the two must never disagree about an entry.
TEST(DesktopPromotions, SharedCasesWithThePage) {
  const Json doc = Json::parse(
      testing::read_file(std::filesystem::path(ORVANE_TESTS_SOURCE_DIR) / "zelk_api" / "promotion_cases.json"));
  // Renames the page's camelCase keys to the catalogue's snake_case ones and copies every other
  // key unchanged, so both sides read the same case data.
  const auto as_service_item = [](const Json& page_item) {
    static const std::pair<const char*, const char*> kServiceKeys[] = {
        {"targetUrl", "target_url"}, {"ctaLabel", "cta_label"}, {"sortOrder", "sort_order"},
        {"startsAt", "starts_at"},   {"endsAt", "ends_at"}};
    Json item = Json::object();
    for (auto it = page_item.begin(); it != page_item.end(); ++it) {
      std::string key = it.key();
      for (const auto& [page_key, service_key] : kServiceKeys) {
        if (key == page_key) key = service_key;
      }
      item[key] = it.value();
    }
    return item;
  };
  // Guards against an empty or truncated case file letting the loop pass without checking
  // anything.
  ASSERT_GT(doc["cases"].size(), 50u);
  for (const Json& c : doc["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // Each case starts from the shared base entry, sets the listed fields, then erases the listed
    // keys.
    Json page_item = doc["base"];
    const Json set = c.value("set", Json::object());
    for (auto it = set.begin(); it != set.end(); ++it) page_item[it.key()] = it.value();
    for (const Json& key : c.value("remove", Json::array())) page_item.erase(key.get<std::string>());
    const Json kept = to_json(select_desktop_promotions(
        Json{{"schema_version", 1}, {"items", Json::array({as_service_item(page_item)})}}));
    // A case marked kept must yield exactly one entry, any other exactly none; asserting stops the
    // shown checks from indexing an empty result.
    ASSERT_EQ(kept.size(), c["kept"].get<bool>() ? 1u : 0u);
    const Json shown = c.value("shown", Json::object());
    // Only the fields a case lists under shown are compared, by their camelCase output names.
    for (auto it = shown.begin(); it != shown.end(); ++it) EXPECT_EQ(kept[0][it.key()], it.value()) << it.key();
  }

  // The ordering section builds one entry per override set on the same base and expects the ids
  // back in the listed order.
  Json items = Json::array();
  for (const Json& overrides : doc["order"]["items"]) {
    Json page_item = doc["base"];
    for (auto it = overrides.begin(); it != overrides.end(); ++it) page_item[it.key()] = it.value();
    items.push_back(as_service_item(page_item));
  }
  Json ids = Json::array();
  for (const Json& p : to_json(select_desktop_promotions(Json{{"schema_version", 1}, {"items", items}}))) {
    ids.push_back(p["id"]);
  }
  EXPECT_EQ(ids, doc["order"]["ids"]);
}

}  // namespace
}  // namespace orvane
