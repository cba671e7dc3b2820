#include "base/uuid.h"

#include <regex>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Uuid, VersionFourInHyphenatedLowerCase) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string first = new_uuid_v4();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_NE(first, new_uuid_v4());
}

TEST(Uuid, ParsesUsualSpellingsToTheCanonicalForm) {
  const std::string canonical = "0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2a";
  for (const std::string text : {"0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2a", "0B5D2F7C-1E4A-4C3B-9A8D-7F6E5D4C3B2A",
                                 "0b5d2f7c1e4a4c3b9a8d7f6e5d4c3b2a", "{0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2a}",
                                 "urn:uuid:0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2a"}) {
    EXPECT_EQ(parse_uuid(text), canonical) << text;
  }
  for (const std::string text : {"", "0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2", "0b5d2f7c-1e4a-4c3b-9a8d_7f6e5d4c3b2a",
                                 "0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2g", "0b5d2f7c1e4a-4c3b-9a8d-7f6e5d4c3b2a-",
                                 " 0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2a", "0b5d2f7c1e4a4c3b9a8d7f6e5d4c3b-a",
                                 "0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2\xC3", "`b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2a",
                                 "0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2G", "0b5d2f7c-1e4a-4c3b-9a8d-7f6e5d4c3b2@"}) {
    EXPECT_EQ(parse_uuid(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace orvane
