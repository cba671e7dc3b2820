// Reading model list documents: which member names the list, how an entry's values are found, the
// order and the one-entry-per-id rule.
#include "model_catalog/model_catalog.h"

#include <gtest/gtest.h>

#include "app/commands/model_catalog_json.h"
#include "support/failure_text.h"

namespace orvane {
namespace {

// Parses the document and keeps only the ids, in the order the parser returns them.
std::vector<std::string> ids_of(const Json& document) {
  std::vector<std::string> ids;
  for (const auto& option : parse_model_catalog(document)) ids.push_back(option.id);
  return ids;
}

TEST(ModelCatalog, FindsTheIdAsTheFirstTextMember) {
  struct Case {
    const char* entries;
    std::vector<std::string> ids;
  };
  // The id is the first text member among slug, id and name. It is trimmed, and one leading
  // models/ is dropped. When that member is empty or blank, the entry is dropped; the parser does
  // not look further. Non-object entries are skipped.
  const std::vector<Case> cases = {
      {R"([{"slug":" gpt-5 "}])", {"gpt-5"}},
      {R"([{"id":"models/gemini-2.5-pro"}])", {"gemini-2.5-pro"}},
      {R"([{"id":"models/models/x"}])", {"models/x"}},
      {R"([{"id":7,"name":"by-name"}])", {"by-name"}},
      {R"([{"slug":"","id":"ignored"}])", {}},
      {R"([{"slug":"  ","id":"ignored"}])", {}},
      {R"([{"id":"models/"}])", {}},
      {R"([{"display_name":"no id"},"text",3,null,{"name":"kept"}])", {"kept"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids_of({{"models", Json::parse(c.entries)}}), c.ids) << c.entries;
  }
}

TEST(ModelCatalog, ReadsNamesDescriptionsAndReasoningLevels) {
  // Reasoning levels may be plain strings or objects with id or effort. An empty effort or a
  // non-text item is dropped, and a blank description becomes none. The snake_case member is read
  // first, and the camelCase one only if it is absent.
  const auto options = parse_model_catalog(Json::parse(R"({"data":[
    {"slug":"a","display_name":"  ","displayName":"ignored","description":"  fast  ",
     "supported_reasoning_levels":["high",{"id":" low ","description":"cheap"},{"effort":""},7,{"effort":"mid","description":" "}],
     "supportedReasoningLevels":["never read"],
     "default_reasoning_level":" high "},
    {"slug":"b","displayName":" B ","supported_reasoning_levels":"high","supportedReasoningLevels":["ignored"],
     "description":5,"default_reasoning_level":""}
  ]})"));
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].display_name, "a");  // a blank display name ends the search and falls back to the id
  EXPECT_EQ(options[0].description, "fast");
  EXPECT_EQ(options[0].reasoning_levels,
            (std::vector<ModelReasoningLevel>{{"high", std::nullopt}, {"low", "cheap"}, {"mid", std::nullopt}}));
  EXPECT_EQ(options[0].default_reasoning_level, "high");
  EXPECT_EQ(options[1].display_name, "B");
  EXPECT_EQ(options[1].description, std::nullopt);
  EXPECT_TRUE(options[1].reasoning_levels.empty());  // the first present member is not an array
  EXPECT_EQ(options[1].default_reasoning_level, std::nullopt);

  const Json json = to_json(options[0]);
  EXPECT_EQ(json.dump(),
            R"({"id":"a","displayName":"a","description":"fast","reasoningLevels":[{"effort":"high","description":null},)"
            R"({"effort":"low","description":"cheap"},{"effort":"mid","description":null}],"defaultReasoningLevel":"high"})");
}

TEST(ModelCatalog, SortsByPriorityThenNewestThenPositionAndKeepsTheBestOfEachId) {
  // Lower priority comes first, and entries without a priority follow all entries that have one.
  EXPECT_EQ(ids_of(Json::parse(R"({"models":[
    {"id":"p2","priority":2,"created":5},{"id":"none","created":5},{"id":"p1","priority":1,"created":5}]})")),
            (std::vector<std::string>{"p1", "p2", "none"}));
  // At equal priority, larger created comes first. Entries with neither keep their position. 0.5,
  // "0" and a value just above the int64 range count as no priority. The int64 minimum is a valid
  // priority and sorts first.
  EXPECT_EQ(ids_of(Json::parse(R"({"models":[
    {"id":"old","priority":1,"created":10},{"id":"new","priority":1,"created":20},
    {"id":"first"},{"id":"second"},{"id":"frac","priority":0.5},{"id":"text","priority":"0"},
    {"id":"huge","priority":9223372036854775808},{"id":"neg","priority":-9223372036854775808}]})")),
            (std::vector<std::string>{"neg", "new", "old", "first", "second", "frac", "text", "huge"}));

  // For duplicate ids, the entry that sorts first is kept whole, not the one that appears earlier.
  const auto options = parse_model_catalog(Json::parse(R"({"models":[
    {"id":"m","display_name":"later","priority":5},{"id":"m","display_name":"best","priority":1,
     "supported_reasoning_levels":["low"]}]})"));
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].display_name, "best");
  EXPECT_EQ(options[0].reasoning_levels.size(), 1u);
}

TEST(ModelCatalog, NeedsAnArrayUnderModelsOrData) {
  // A present null models blocks the fallback to data. A data object, a missing list, a top-level
  // array and a bare string are all unreadable.
  for (const char* document : {R"({"models":null,"data":[{"id":"a"}]})", R"({"data":{}})", R"({})", R"([{"id":"a"}])",
                               R"("models")"}) {
    EXPECT_EQ(testing::failure_of([&] { parse_model_catalog(Json::parse(document)); }), kModelCatalogUnreadable)
        << document;
  }
  // An empty models array is accepted, and data is then never read.
  EXPECT_TRUE(parse_model_catalog(Json::parse(R"({"models":[],"data":[{"id":"a"}]})")).empty());
}

}  // namespace
}  // namespace orvane
