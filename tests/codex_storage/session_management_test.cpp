/*
 * Drives manage_codex_sessions against a temporary Codex home that holds two active sessions and
 * one archived one. The CLI is a fake program that records each call it receives and can run a
 * shell script chosen per argument. The tests check the order of refusals (ids, acknowledgement,
 * running check, lock, CLI probe) and that eligible sessions are handed to the program together
 * with the Codex home. They also check how a failing, hanging or unstartable program becomes a
 * per-session failure, and that the storage lock is released after a run. Refusals are compared as
 * error text through failure_of; results are compared field by field and as JSON.
 */
#include "codex_storage/session_management.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "app/commands/storage_json.h"
#include "base/app_error.h"
#include "codex_history/operation_lock.h"
#include "support/codex_home_fixture.h"
#include "support/failure_text.h"
#include "support/fake_codex.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Canonical lower-case UUIDs: kActive and kOther are seeded under sessions, and kArchived under
// archived_sessions.
const std::string kActive = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kArchived = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string kOther = "cccccccc-0000-4000-8000-000000000003";

class SessionManagementTest : public ::testing::Test {
 protected:
  // Seeds each session file with a one-line body, reports Codex as not running, and offers the
  // fake program as the only CLI candidate.
  SessionManagementTest() : fake(dir.path()) {
    write_file(home() / "sessions/2025/01/02" / ("rollout-2025-01-02T00-00-00-" + kActive + ".jsonl"), "{}\n");
    write_file(home() / "sessions/2025/01/02" / ("rollout-2025-01-02T00-00-01-" + kOther + ".jsonl"), "{}\n");
    write_file(home() / "archived_sessions" / ("rollout-2025-01-01T00-00-00-" + kArchived + ".jsonl"), "{}\n");
    context.codex_running = [] { return false; };
    context.cli_candidates = {fake.program()};
  }
  fs::path home() const { return dir.path() / ".codex"; }
  // acknowledge defaults to false; among the actions, only Delete is refused without it.
  CodexSessionActionResult run(CodexSessionAction action, std::vector<std::string> ids, bool acknowledge = false) {
    return manage_codex_sessions(home(), {action, std::move(ids), acknowledge}, context);
  }
  std::string refusal(CodexSessionAction action, std::vector<std::string> ids, bool acknowledge = false) {
    return testing::failure_of([&] { run(action, std::move(ids), acknowledge); });
  }
  // Calls of the session commands, without the version probes.
  std::vector<std::string> action_calls() const {
    // Each recorded call is the home path, a bar, then the arguments. Probes end in --version and
    // are dropped, so only session commands are compared.
    std::vector<std::string> out;
    for (const auto& call : fake.calls()) {
      if (!call.ends_with("--version")) out.push_back(call);
    }
    return out;
  }

  testing::TempDir dir;
  testing::FakeCodex fake;
  CodexStorageContext context;
};

TEST_F(SessionManagementTest, RefusalsComeBeforeAnythingIsLookedAt) {
  const std::vector<std::string> too_many(501, kActive);
  struct Case {
    const char* name;
    CodexSessionAction action;
    std::vector<std::string> ids;
    bool acknowledge;
    std::string expected;
  };
  // The count limit of 500 is checked before the ids themselves, so 501 invalid ids still get the
  // limit message. Archive needs no acknowledgement, so the invalid-id cases are reached with it
  // false.
  const std::vector<Case> cases = {
      {"no ids", CodexSessionAction::Archive, {}, false, "请至少选择一个会话"},
      // The limit is checked before the ids themselves.
      {"501 ids", CodexSessionAction::Delete, std::vector<std::string>(501, "bad"), true, "单次最多管理 500 个会话"},
      {"not a uuid", CodexSessionAction::Archive, {kActive, "1234"}, false, "会话 ID 无效"},
      {"blank", CodexSessionAction::Archive, {"  "}, false, "会话 ID 无效"},
      {"delete unacknowledged", CodexSessionAction::Delete, {kActive}, false,
       "永久删除会话前必须明确确认；删除后无法从归档恢复"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.action, c.ids, c.acknowledge), c.expected) << c.name;
  }
  // Codex running refuses before the lock; a missing program refuses after the inventory.
  context.codex_running = [] { return true; };
  EXPECT_EQ(refusal(CodexSessionAction::Archive, {kActive}),
            "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再管理会话");
  context.codex_running = [] { return false; };
  // A candidate path that does not exist makes the CLI count as missing.
  context.cli_candidates = {"/nonexistent/codex"};
  EXPECT_EQ(refusal(CodexSessionAction::Archive, {kActive}), "未找到 Codex CLI，无法安全调用官方会话管理命令");
  // The refused runs made no session call and left no lock file under tmp.
  EXPECT_TRUE(action_calls().empty());
  EXPECT_FALSE(fs::exists(home() / "tmp/zelk-storage-manager.lock"));
}

TEST_F(SessionManagementTest, IdsAreCheckedTrimmedAndMadeCanonicalOnce) {
  // 500 ids are within the limit. The first is trimmed of its space and tab, stripped of braces
  // and lowered to kActive; the 498 repeats of kActive collapse into it, which leaves kActive then
  // kOther in first-seen order.
  std::vector<std::string> ids(500, kActive);
  ids[0] = " {" + std::string("AAAAAAAA-0000-4000-8000-000000000001") + "}\t";
  ids[1] = kOther;
  EXPECT_EQ(checked_session_ids(ids), (std::vector<std::string>{kActive, kOther}));
}

TEST_F(SessionManagementTest, EachEligibleSessionRunsTheProgramWithTheCodexHome) {
  // The upper-case id and the later kActive name the same session, so one archive call is made.
  // kArchived is already archived and becomes a failure without any call.
  const auto result = run(CodexSessionAction::Archive, {"AAAAAAAA-0000-4000-8000-000000000001", kArchived, kActive});
  EXPECT_EQ(result.succeeded_session_ids, (std::vector<std::string>{kActive}));
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].id, kArchived);
  EXPECT_EQ(result.failures[0].message, "会话不存在或已经归档，请重新扫描");
  EXPECT_EQ(action_calls(), (std::vector<std::string>{home().string() + "|archive " + kActive}));

  const Json json = to_json(result);
  EXPECT_EQ(json.dump(), "{\"action\":\"archive\",\"succeededSessionIds\":[\"" + kActive +
                             "\"],\"failures\":[{\"id\":\"" + kArchived +
                             "\",\"message\":\"会话不存在或已经归档，请重新扫描\"}]}");

  // kActive is still not found among archived sessions here, so it cannot be unarchived, while
  // kArchived can.
  const auto unarchive = run(CodexSessionAction::Unarchive, {kActive, kArchived});
  EXPECT_EQ(unarchive.succeeded_session_ids, (std::vector<std::string>{kArchived}));
  ASSERT_EQ(unarchive.failures.size(), 1u);
  EXPECT_EQ(unarchive.failures[0].message, "会话不存在或当前未归档，请重新扫描");

  const std::string unknown = "dddddddd-0000-4000-8000-000000000004";
  // The acknowledged delete passes --force to the program; an id with no session file fails with
  // the not-found message.
  const auto deleted = run(CodexSessionAction::Delete, {kArchived, unknown}, true);
  EXPECT_EQ(deleted.succeeded_session_ids, (std::vector<std::string>{kArchived}));
  ASSERT_EQ(deleted.failures.size(), 1u);
  EXPECT_EQ(deleted.failures[0].message, "会话不存在，请重新扫描");
  EXPECT_EQ(action_calls().back(), home().string() + "|delete --force " + kArchived);
  // The lock is gone after every run.
  EXPECT_FALSE(fs::exists(home() / "tmp/zelk-storage-manager.lock"));
}

TEST_F(SessionManagementTest, AFailingProgramBecomesThatSessionsFailure) {
  // Each id gets its own session file directly under sessions and its own script, so failures can
  // be matched to ids in order.
  const std::vector<std::string> ids = {
      "00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
      "00000000-0000-4000-8000-000000000003", "00000000-0000-4000-8000-000000000004",
      "00000000-0000-4000-8000-000000000005", "00000000-0000-4000-8000-000000000006"};
  struct Case {
    const char* shell;
    std::string message;
  };
  // These cases show how a failure message is derived. Stderr is used over stdout when it has
  // text, and surrounding whitespace is trimmed. Blank output falls back to a generic message, as
  // does a process killed by a signal. Escape sequences and the bell are removed while newlines
  // stay, and text is cut to 400 characters.
  const std::vector<Case> cases = {
      {"echo 'ignored' ; printf 'Error: thread not found\\n' >&2; exit 1\n", "Error: thread not found"},
      {"printf '  only the output \\n'; exit 2\n", "only the output"},
      {"printf ' \\n\\t ' >&2; exit 1\n", "Codex CLI 未完成操作"},
      {"printf '\\033[31mred\\033[0m\\a line one\\nline two' >&2; exit 1\n", "red line one\nline two"},
      {"head -c 1000 /dev/zero | tr '\\0' 'z' >&2; exit 1\n", std::string(400, 'z')},
      {"kill -9 $$\n", "Codex CLI 未完成操作"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    write_file(home() / "sessions" / ("rollout-" + ids[i] + ".jsonl"), "{}\n");
    fake.on(ids[i], cases[i].shell);
  }
  const auto result = run(CodexSessionAction::Archive, ids);
  EXPECT_TRUE(result.succeeded_session_ids.empty());
  ASSERT_EQ(result.failures.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(result.failures[i].id, ids[i]);
    EXPECT_EQ(result.failures[i].message, cases[i].message) << cases[i].shell;
  }
}

// A program that hangs on one session is killed at the time limit; the sessions after it are not
// started (it would most likely hang on each in turn, the lock held all along) and say why.
TEST_F(SessionManagementTest, AHungProgramIsKilledAndTheRestAreNotStarted) {
  const std::string third = "eeeeeeee-0000-4000-8000-000000000005";
  write_file(home() / "sessions" / ("rollout-" + third + ".jsonl"), "{}\n");
  // A background sleep keeps running beside the foreground one, yet the run must still end well
  // inside the 60 seconds checked below, against a 1 second limit.
  fake.on(kActive, "sleep 300 & sleep 300\n");
  context.action_time_limit = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  const auto result = run(CodexSessionAction::Archive, {kOther, kActive, kArchived, third});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  // kOther ran before the hang and succeeded; the failures follow the order of the ids given.
  EXPECT_EQ(result.succeeded_session_ids, (std::vector<std::string>{kOther}));
  ASSERT_EQ(result.failures.size(), 3u);
  EXPECT_EQ(result.failures[0].id, kActive);
  EXPECT_EQ(result.failures[0].message, "Codex CLI 超过 1 秒仍未完成，已被终止");
  // Not eligible, whatever happened before it.
  EXPECT_EQ(result.failures[1].id, kArchived);
  EXPECT_EQ(result.failures[1].message, "会话不存在或已经归档，请重新扫描");
  EXPECT_EQ(result.failures[2].id, third);
  EXPECT_EQ(result.failures[2].message,
            "未处理：Codex CLI 处理会话 " + kActive + " 时超过 1 秒仍未完成，已停止处理其余会话");
  EXPECT_EQ(action_calls(), (std::vector<std::string>{home().string() + "|archive " + kOther,
                                                      home().string() + "|archive " + kActive}));
  // The lock can be taken again even though the run stopped early.
  EXPECT_TRUE(acquire_storage_lock(home()).held());
}

// A program that does not answer "--version" in time is not reported as missing.
TEST_F(SessionManagementTest, AProgramThatDoesNotAnswerItsVersionInTimeIsNamed) {
  // exec replaces the shell with sleep, so the probe itself hangs past the 1 second probe limit.
  fake.on("--version", "exec sleep 300\n");
  context.probe_time_limit = std::chrono::seconds(1);
  EXPECT_EQ(refusal(CodexSessionAction::Archive, {kActive}),
            "Codex CLI（" + fake.program() + "）在 1 秒内没有回应，无法安全调用官方会话管理命令");
  EXPECT_TRUE(action_calls().empty());
  EXPECT_TRUE(acquire_storage_lock(home()).held());
}

TEST_F(SessionManagementTest, AProgramThatCannotStartIsReportedPerSession) {
  // It answers the probe, then loses its execute permission.
  fake.on("--version", "chmod a-x \"$0\"\n");
  const auto result = run(CodexSessionAction::Archive, {kActive});
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].message, "无法启动 Codex CLI：没有权限访问 " + fs::path(fake.program()).string());
}

TEST_F(SessionManagementTest, BusyLockAndASecondRunningCheckRefuse) {
  {
    // Held for this block only, so the next case finds the lock free.
    OperationLock held = acquire_storage_lock(home());
    EXPECT_EQ(refusal(CodexSessionAction::Archive, {kActive}), "已有 Codex 存储管理操作正在执行");
  }
  // Codex started after the first check: refused after the inventory, the lock released.
  auto checks = std::make_shared<std::atomic<int>>(0);
  // The first check passes and every later one reports Codex running, so the run is refused after
  // the inventory.
  context.codex_running = [checks] { return ++*checks > 1; };
  EXPECT_EQ(refusal(CodexSessionAction::Archive, {kActive}),
            "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再管理会话");
  // No session command ran, and the lock can be taken again.
  EXPECT_TRUE(action_calls().empty());
  EXPECT_TRUE(acquire_storage_lock(home()).held());
}

}  // namespace
}  // namespace orvane
