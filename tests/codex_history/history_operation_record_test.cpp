#include "codex_history/history_operation_record.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

TEST(HistoryOperationRecordTest, ReadsBackWhatWasWrittenAndNothingWhenThereIsNone) {
  testing::TempDir dir;
  const CodexLocations locations{dir / ".codex", dir / "history-backups", std::nullopt};
  EXPECT_FALSE(read_history_operation_record(locations).has_value());

  write_history_operation_record(locations, {"restore", "b-1", {dir / "one", dir / "two"}}, system_file_operations());
  const std::optional<HistoryOperationRecord> back = read_history_operation_record(locations);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->operation, "restore");
  EXPECT_EQ(back->backup_id, "b-1");
  EXPECT_EQ(back->folders, (std::vector<std::filesystem::path>{dir / "one", dir / "two"}));
}

// Start-up reads the record before anything else: a FIFO, an endless device or a huge file in its place
// must fail at once, not hang the start or load gigabytes.
TEST(HistoryOperationRecordTest, AHostileFileInThePlaceOfTheRecordIsRefusedPromptly) {
  for (const testing::HostileFile kind : testing::kHostileFiles) {
    testing::TempDir dir;
    const CodexLocations locations{dir / ".codex", dir / "history-backups", std::nullopt};
    testing::make_hostile_file(kind, history_operation_record_path(locations));
    testing::run_promptly([&] {
      EXPECT_THROW(read_history_operation_record(locations), AppError) << testing::hostile_file_name(kind);
    });
  }
}

}  // namespace
}  // namespace orvane
