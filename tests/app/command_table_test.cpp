#include "app/command_table.h"

#include <set>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/command_call.h"
#include "support/command_runner.h"

namespace orvane {
namespace {

TEST(CommandTable, NamesEachOfTheFortyFiveCommandsOnce) {
  std::set<std::string_view> names;
  for (const CommandSpec& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_NE(spec.handler == nullptr, spec.text_handler == nullptr) << spec.name;
  }
  EXPECT_EQ(names.size(), 45u);
  EXPECT_EQ(find_command(command_table(), "Auth_status"), nullptr);
  EXPECT_EQ(find_command(command_table(), "auth_status")->name, "auth_status");
}

// A handler decodes its arguments before it does anything, in the order its row lists them: called
// without arguments, each command that has some fails on the first key of its row.
TEST(CommandTable, EachHandlerReadsTheFirstKeyOfItsRowFirst) {
  AppState state;
  for (const CommandSpec& spec : command_table()) {
    if (spec.argument_keys().empty()) continue;
    SCOPED_TRACE(std::string(spec.name));
    const std::string key(spec.argument_keys().front());
    EXPECT_EQ(testing::command_failure(state, std::string(spec.name), Json::object()),
              "invalid args `" + key + "` for command `" + std::string(spec.name) + "`: command " +
                  std::string(spec.name) + " missing required key " + key);
  }
}

TEST(CommandTable, ReadingAKeyTheRowDoesNotListIsAFaultOfTheHandler) {
  const CommandSpec spec{"restore_backup", RunMode::Task, {"backupId"}, nullptr};
  CommandCall call(spec, Json{{"backupId", "b"}, {"other", "x"}}, false, "main", nullptr, nullptr);
  EXPECT_EQ(call.text("backupId"), "b");
  EXPECT_THROW(call.text("other"), std::logic_error);
}

TEST(CommandTable, ListsNamesModesAndArgumentKeysForTheFrontEnd) {
  const Json list = command_table_json(command_table());
  ASSERT_EQ(list.size(), 45u);
  EXPECT_EQ(list[0].dump(), R"({"name":"auth_status","mode":"task","arguments":[]})");
  EXPECT_EQ(list[43].dump(),
            R"({"name":"manage_codex_sessions","mode":"blocking","arguments":["sessionIds","action","acknowledgePermanentDelete"]})");
  EXPECT_EQ(list[6]["mode"], "inline");
}

}  // namespace
}  // namespace orvane
