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
  CommandCall call(spec, Json{{"backupId", "b"}}, false, "main", nullptr, nullptr);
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
  // The commands that take a record under `input` name it with its fields, for the page's test of the
  // field names it sends.
  EXPECT_EQ(list[31]["name"], "query_usage_records");
  EXPECT_EQ(list[31]["input"].dump(),
            R"({"record":"UsageQueryInput","fields":["page","pageSize","startDate","endDate","timezone","apiKeyId",)"
            R"("groupId","model","requestType","billingType","billingMode","sortBy","sortOrder"]})");
  EXPECT_EQ(list[33]["input"]["record"], "UsageErrorQueryInput");
  EXPECT_EQ(list[33]["input"]["fields"].size(), 11u);
  std::set<std::string> with_input;
  for (const Json& command : list) {
    if (command.contains("input")) with_input.insert(command["name"].get<std::string>());
  }
  EXPECT_EQ(with_input, (std::set<std::string>{"create_connection", "update_connection", "import_connection_candidate",
                                               "set_config_directory", "query_usage_records", "query_usage_stats",
                                               "query_usage_errors"}));
}

// A key that a command's row does not list is refused before the command does anything: read as
// absent, a misspelt argument would quietly change what the command does.
TEST(CommandTable, AnArgumentKeyTheRowDoesNotListIsRefused) {
  AppState state;
  struct Case {
    const char* command;
    const char* payload;
    const char* key;
  };
  const Case cases[] = {
      {"auth_status", R"({"force":true})", "force"},
      {"activate_connection", R"({"connectionId":"c1","connectionID":"c1"})", "connectionID"},
      {"query_usage_records", R"({"input":{},"inputs":{"groupId":3}})", "inputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(testing::command_failure(state, c.command, Json::parse(c.payload)),
              std::string("invalid args `") + c.key + "` for command `" + c.command + "`: 未知参数 `" + c.key +
                  "`：此版本的命令 " + c.command + " 没有这个参数");
  }
}

// Every record the page sends under `input` refuses a field it does not have (so a misspelt filter
// fails instead of being sent as no filter), and accepts every field the table names for it.
TEST(CommandTable, EachInputRecordRefusesAFieldItDoesNotHaveAndReadsTheFieldsItsRowNames) {
  AppState state;
  for (const CommandSpec& spec : command_table()) {
    if (spec.input == nullptr) continue;
    SCOPED_TRACE(std::string(spec.name));
    const std::string name(spec.name);
    EXPECT_EQ(testing::command_failure(state, name, Json{{"input", Json{{"grupId", 3}}}}),
              "invalid args `input` for command `" + name + "`: 未知字段 `grupId`：此版本的 " +
                  std::string(spec.input->name) + " 没有这个字段");
    // Every field the row names, each of a type no field has: the reader knows them all, and stops at
    // the first one it reads, before the command does anything.
    Json every = Json::object();
    for (std::string_view field : spec.input->fields) every[std::string(field)] = Json::array({Json::array()});
    const std::string failure = testing::command_failure(state, name, Json{{"input", every}});
    EXPECT_EQ(failure.rfind("invalid args `input` for command `" + name + "`: invalid type: sequence", 0), 0u) << failure;
  }
}

}  // namespace
}  // namespace orvane
