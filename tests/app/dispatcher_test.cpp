/*
 * Tests the Dispatcher with its own small command table. Each row gives a name, a run mode, the
 * argument keys its handler may read, and a handler that works through a CommandCall. The call
 * helper builds a Dispatcher per call with an optional state and a failure hook that records
 * command names, then blocks on a promise for the one reply. The tests cover argument rejection
 * texts, which failures keep their own words and which are replaced and recorded, that plain tasks
 * run at the same time, and that stuck calls of one blocking command leave the other blocking
 * commands free.
 */
#include "app/dispatcher.h"

#include <condition_variable>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/command_failure.h"
#include "base/app_error.h"

namespace orvane {
namespace {

// A table of a few commands, under names and run modes of the real table, that echo what they
// decoded or fail in the ways the dispatcher must tell apart.
Json read_create_input(const Json& v) {
  // Accepts an array of these five fields in order or an object. Extra object keys are ignored, a
  // short array fails on length, and only name is required here.
  json_reader::RecordReader r(v, "CreateConnectionInput", {"name", "provider", "groupId", "model", "reasoningEffort"});
  return Json(json_reader::read_string(r.require("name")));
}

// T marks an ordinary task and B a blocking task; each row uses one of the two.
constexpr auto T = RunMode::Task;
constexpr auto B = RunMode::BlockingTask;
// The throwing rows cover a message error, a std::runtime_error, a TaskFailure with a formatted
// detail, a filesystem_error carrying paths, and a thrown int that is not an exception at all.
const CommandSpec kTestCommands[] = {
    {"auth_status", T, {}, [](CommandCall& c) { c.state(); return Json(nullptr); }},
    {"logout", T, {}, [](CommandCall&) -> Json { throw message_error("请先登录账号"); }},
    {"get_connection_options", T, {"provider", "groupId"},
     [](CommandCall& c) {
       // Arguments decode in the order they are read, so a bad provider is reported before a bad
       // groupId.
       Provider p = c.provider("provider");
       int64_t group = c.integer("groupId");
       return Json::array({provider_text(p), group});
     }},
    {"get_dashboard_snapshot", T, {}, [](CommandCall&) -> Json { throw std::runtime_error("boom"); }},
    {"list_announcements", T, {"unreadOnly"}, [](CommandCall& c) { return Json(c.boolean("unreadOnly")); }},
    {"mark_announcement_read", T, {"announcementId"}, [](CommandCall& c) { return Json(c.integer("announcementId")); }},
    {"create_connection", T, {"input"}, [](CommandCall& c) { return c.arg("input", read_create_input); }},
    {"activate_connection", T, {"connectionId"}, [](CommandCall& c) { return Json(c.text("connectionId")); }},
    // Reads a key its row does not list: a fault of the handler, not of the page's call.
    {"restore_backup", T, {"backupId"}, [](CommandCall& c) { return Json(c.text("backup")); }},
    {"migrate_codex_history", B, {},
     [](CommandCall&) -> Json { throw TaskFailure("会话迁移任务异常结束：{}", "filesystem error: /home/ada/.codex/secret"); }},
    {"restore_codex_history", B, {},
     [](CommandCall&) -> Json {
       // The paths in this error must not reach the page. The expected text is the generic
       // internal-error sentence.
       throw std::filesystem::filesystem_error("cannot rename", "/home/ada/.codex/a", "/home/ada/.codex/b",
                                               std::make_error_code(std::errc::permission_denied));
     }},
    {"scan_codex_storage", B, {}, [](CommandCall&) -> Json { throw 7; }},
};

class DispatcherTest : public ::testing::Test {
 protected:
  // A fresh Dispatcher per call leaves failures_ as the only state shared between calls. By
  // default no state is supplied, so a handler that asks for state fails.
  InvokeReply call(const std::string& command, Json payload, AppState* state = nullptr) {
    Dispatcher dispatcher(kTestCommands, [state] { return state; }, nullptr,
                          [this](const std::string& cmd, const std::string&) { failures_.push_back(cmd); });
    std::promise<InvokeReply> answer;
    // The callback fulfils the promise, so the helper waits correctly whether the reply arrives on
    // this thread or another.
    dispatcher.dispatch({command, std::move(payload), false, "main"}, [&](InvokeReply r) { answer.set_value(r); });
    return answer.get_future().get();
  }

  std::vector<std::string> failures_;
};

TEST_F(DispatcherTest, ArgumentDecodingTable) {
  struct Case {
    const char* command;
    const char* payload;
    bool ok;
    const char* answer;  // JSON text of the result, or the rejection text
  };
  // Integer keys refuse any floating point, even 3.0, and refuse strings. 9223372036854775808
  // (2^63) is one past the i64 maximum and is refused, while -2^63 is the i64 minimum and is
  // accepted. provider takes a string or a one-key map, but names must match in case. An unknown
  // command name, including one with a wrong capital, gives "not found".
  const Case cases[] = {
      {"activate_connection", R"({"connectionId":"c1"})", true, R"("c1")"},
      {"activate_connection", R"({})", false,
       "invalid args `connectionId` for command `activate_connection`: command activate_connection missing required key connectionId"},
      {"activate_connection", R"({"connectionId":5})", false,
       "invalid args `connectionId` for command `activate_connection`: invalid type: integer `5`, expected a string"},
      {"list_announcements", R"({})", false,
       "invalid args `unreadOnly` for command `list_announcements`: command list_announcements missing required key unreadOnly"},
      {"get_connection_options", R"({"provider":"codex","groupId":7})", true, R"(["codex",7])"},
      {"get_connection_options", R"({"provider":{"codex":null},"groupId":7})", true, R"(["codex",7])"},
      {"get_connection_options", R"({"provider":"Codex","groupId":7})", false,
       "invalid args `provider` for command `get_connection_options`: unknown variant `Codex`, expected one of `codex`, `claude`, `gemini`"},
      // Arguments are decoded in order: the provider fails first.
      {"get_connection_options", R"({"provider":1,"groupId":"x"})", false,
       "invalid args `provider` for command `get_connection_options`: invalid type: integer `1`, expected string or map"},
      {"mark_announcement_read", R"({"announcementId":3.5})", false,
       "invalid args `announcementId` for command `mark_announcement_read`: invalid type: floating point `3.5`, expected i64"},
      {"mark_announcement_read", R"({"announcementId":3.0})", false,
       "invalid args `announcementId` for command `mark_announcement_read`: invalid type: floating point `3.0`, expected i64"},
      {"mark_announcement_read", R"({"announcementId":"3"})", false,
       "invalid args `announcementId` for command `mark_announcement_read`: invalid type: string \"3\", expected i64"},
      {"mark_announcement_read", R"({"announcementId":9223372036854775808})", false,
       "invalid args `announcementId` for command `mark_announcement_read`: invalid value: integer `9223372036854775808`, expected i64"},
      {"mark_announcement_read", R"({"announcementId":-9223372036854775808})", true, "-9223372036854775808"},
      {"create_connection", R"({"input":["n","codex",1,"m",null]})", true, R"("n")"},
      {"create_connection", R"({"input":{"name":"n","extra":1}})", true, R"("n")"},
      {"create_connection", R"({"input":["n","codex"]})", false,
       "invalid args `input` for command `create_connection`: invalid length 2, expected struct CreateConnectionInput with 5 elements"},
      {"create_connection", R"({"input":"x"})", false,
       "invalid args `input` for command `create_connection`: invalid type: string \"x\", expected struct CreateConnectionInput"},
      {"create_connection", R"({"input":{}})", false,
       "invalid args `input` for command `create_connection`: missing field `name`"},
      {"no_such_command", R"({})", false, "Command no_such_command not found"},
      {"Auth_status", R"({})", false, "Command Auth_status not found"},
      {"logout", R"({})", false, "请先登录账号"},
      {"auth_status", R"({})", false,
       "state not managed for field `state` on command `auth_status`. You must call `.manage()` before using this command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    const InvokeReply reply = call(c.command, Json::parse(c.payload));
    EXPECT_EQ(reply.ok, c.ok);
    // A success is compared as dumped JSON text. A rejection must be a JSON string equal to the
    // whole expected text.
    if (c.ok) {
      EXPECT_EQ(reply.value.dump(), c.answer);
    } else {
      ASSERT_TRUE(reply.value.is_string());
      EXPECT_EQ(reply.value.get<std::string>(), c.answer);
    }
  }
}

// The program's own failures show their text; any other never shows what() and is recorded.
TEST_F(DispatcherTest, FailureTextsFollowOneRule) {
  struct Case {
    const char* command;
    const char* page_text;
    bool recorded;
  };
  // Message and argument errors keep their text and leave no record. A runtime_error, a
  // filesystem_error, a thrown int and a handler reading a key its row does not list each give the
  // generic text and one record. A TaskFailure keeps its own prefix, but its detail is replaced.
  const Case cases[] = {
      {"logout", "请先登录账号", false},
      {"list_announcements", "invalid args `unreadOnly` for command `list_announcements`: command list_announcements "
                             "missing required key unreadOnly", false},
      {"get_dashboard_snapshot", "命令 get_dashboard_snapshot 执行时发生内部错误，已记录到崩溃日志", true},
      {"restore_codex_history", "命令 restore_codex_history 执行时发生内部错误，已记录到崩溃日志", true},
      {"scan_codex_storage", "命令 scan_codex_storage 执行时发生内部错误，已记录到崩溃日志", true},
      {"migrate_codex_history", "会话迁移任务异常结束：内部错误，已记录到崩溃日志", true},
      {"restore_backup", "命令 restore_backup 执行时发生内部错误，已记录到崩溃日志", true},
  };
  for (const Case& c : cases) {
    // The hook appends to failures_, so clearing it per case lets each case expect one record or
    // none.
    failures_.clear();
    const InvokeReply reply = call(c.command, Json::object());
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.value.get<std::string>(), c.page_text);
    EXPECT_EQ(failures_, c.recorded ? std::vector<std::string>{c.command} : std::vector<std::string>{}) << c.command;
  }
}

// Many tasks that each wait until all have started: a pool that cannot grow would deadlock here.
struct Gathering {
  std::mutex m;
  std::condition_variable cv;
  // Counts the handlers that have entered. It is guarded by m and shared across runs, which is why
  // the test resets it.
  int started = 0;
};
// Forty tasks all have to be running at once for any of them to return true.
constexpr int kTasks = 40;
Gathering gathering;

Json wait_for_all_tasks(CommandCall&) {
  std::unique_lock lock(gathering.m);
  ++gathering.started;
  gathering.cv.notify_all();
  // The predicate makes spurious wakeups harmless. If the pool runs fewer than kTasks handlers at
  // a time, the wait times out after ten seconds and the handler answers false, so the test fails
  // instead of hanging.
  gathering.cv.wait_for(lock, std::chrono::seconds(10), [] { return gathering.started == kTasks; });
  return Json(gathering.started == kTasks);
}

TEST_F(DispatcherTest, TasksDoNotWaitForEachOther) {
  {
    // The count outlives the test: a repeated run starts it again from nothing.
    std::lock_guard lock(gathering.m);
    gathering.started = 0;
  }
  const CommandSpec table[] = {{"auth_status", T, {}, wait_for_all_tasks}};
  // This table has one handler, which reads no state; both hooks are null.
  Dispatcher dispatcher(table, [] { return nullptr; }, nullptr, nullptr);
  std::vector<std::promise<InvokeReply>> answers(kTasks);
  // Each reply goes to its own promise. The vector is never resized, so the captured references
  // stay valid.
  for (auto& a : answers) dispatcher.dispatch({"auth_status", Json::object(), false, "main"}, [&a](InvokeReply r) { a.set_value(r); });
  for (auto& a : answers) EXPECT_EQ(a.get_future().get().value, Json(true));
}

// Calls of one blocking command that never finish (each waits on something outside the program)
// keep only later calls of that command waiting: the other blocking commands still answer.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // Set once under m; every waiter is woken after it is set.
  bool open = false;
};
Gate gate;

// Waits with no timeout, so these calls stay stuck until the test opens the gate.
Json wait_for_the_gate(CommandCall&) {
  std::unique_lock lock(gate.m);
  gate.cv.wait(lock, [] { return gate.open; });
  return Json("waited");
}

TEST_F(DispatcherTest, StuckCallsOfOneBlockingCommandDoNotHoldUpTheOthers) {
  const CommandSpec table[] = {
      {"preview_connection_imports", B, {}, wait_for_the_gate},
      {"scan_codex_storage", B, {}, [](CommandCall&) { return Json("scanned"); }},
      {"list_codex_history_backups", B, {}, [](CommandCall&) { return Json("listed"); }},
  };
  // Forty stuck calls of one blocking command are started before the two other blocking commands.
  std::vector<std::promise<InvokeReply>> stuck(kTasks);
  std::promise<InvokeReply> scanned;
  std::promise<InvokeReply> listed;
  bool others_answered = false;
  {
    Dispatcher dispatcher(table, [] { return nullptr; }, nullptr, nullptr);
    for (auto& a : stuck) {
      dispatcher.dispatch({"preview_connection_imports", Json::object(), false, "main"},
                          [&a](InvokeReply r) { a.set_value(r); });
    }
    dispatcher.dispatch({"scan_codex_storage", Json::object(), false, "main"},
                        [&](InvokeReply r) { scanned.set_value(r); });
    dispatcher.dispatch({"list_codex_history_backups", Json::object(), false, "main"},
                        [&](InvokeReply r) { listed.set_value(r); });
    // A single deadline bounds both waits to 30 seconds in total.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    others_answered = scanned.get_future().wait_until(deadline) == std::future_status::ready &&
                      listed.get_future().wait_until(deadline) == std::future_status::ready;
    {
      // The gate opens inside the scope, before the dispatcher is destroyed, so the stuck handlers
      // can return and deliver their replies.
      std::lock_guard lock(gate.m);
      gate.open = true;
    }
    gate.cv.notify_all();
  }
  EXPECT_TRUE(others_answered);
  // Every stuck call still answers once the gate opens.
  for (auto& a : stuck) EXPECT_EQ(a.get_future().get().value, Json("waited"));
}

}  // namespace
}  // namespace orvane
