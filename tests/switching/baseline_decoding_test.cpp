/*
 * Checks that decode_baseline_file turns file snapshots into a Baseline of the same length and
 * order, decoding each present file's base64 contents, and treating a missing file as not existing
 * with empty contents.
 */
#include "switching/baseline_decoding.h"

#include <gtest/gtest.h>

#include "base/app_error.h"

namespace orvane {
namespace {

TEST(BaselineDecoding, DecodesInOrderAndFailsAsAWhole) {
  const std::vector<FileSnapshot> snapshots = {
      {"/h/.codex/config.toml", true, std::string("bW9kZWwgPSAieCIK"), 0100600},
      {"/h/.codex/auth.json", false, std::nullopt, std::nullopt},
      {"/h/.codex/empty", true, std::string(""), 0100644},
  };
  // Each Baseline entry is checked against the snapshot at the same index, so the test also pins
  // the output order to the input order.
  const Baseline baseline = decode_baseline_file(snapshots);
  ASSERT_EQ(baseline.size(), 3u);
  EXPECT_EQ(baseline[0].path, "/h/.codex/config.toml");
  EXPECT_EQ(baseline[0].contents, "model = \"x\"\n");
  EXPECT_TRUE(baseline[0].existed);
  EXPECT_FALSE(baseline[1].existed);
  EXPECT_EQ(baseline[1].contents, "");
  EXPECT_TRUE(baseline[2].existed);

  // Each malformed value is put only in the last snapshot, after two valid ones, so the call must
  // throw with kBaselineCorrupt instead of returning the entries it could decode.
  for (const char* bad : {"bW9kZWw", "bW9k ZWw=", "bW9kZWw_"}) {
    std::vector<FileSnapshot> damaged = snapshots;
    damaged[2].contents_base64 = bad;
    try {
      decode_baseline_file(damaged);
      ADD_FAILURE() << bad;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), kBaselineCorrupt);
    }
  }
}

}  // namespace
}  // namespace orvane
