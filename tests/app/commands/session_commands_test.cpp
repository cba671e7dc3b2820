/*
 * Runs session commands through the shared command runner against a relay test state. It checks
 * that the endpoint status answers a record built from the relay's base URL, that leaving out
 * forceRefresh raises a ShellError naming the key and the command, and that auth_status reports
 * unauthenticated after logout returns null.
 */
#include "app/commands/session_commands.h"

#include <gtest/gtest.h>

#include "app/command_call.h"
#include "support/command_runner.h"
#include "support/relay_test_state.h"

namespace orvane {
namespace {

using testing::RelayTestState;

Json call(RelayTestState& t, const char* name, Json payload) {
  return testing::run_command(*t.state, name, std::move(payload));
}

TEST(SessionCommands, DecodeTheirArgumentsAndAnswerThePageRecords) {
  RelayTestState t;
  t.discover_self();
  Json status = call(t, "get_desktop_endpoint_status", Json::object({{"forceRefresh", true}}));
  EXPECT_EQ(status.dump(), R"({"serverUrl":")" + t.relay.base_url() +
                               R"(","source":"network","stale":false,"checkedAt":"2026-01-02T03:04:05+00:00"})");
  // ADD_FAILURE is reached only if the call returns, so this block passes only when a ShellError
  // carries exactly this text.
  try {
    call(t, "get_desktop_endpoint_status", Json::object());
    ADD_FAILURE() << "forceRefresh is required";
  } catch (const ShellError& e) {
    EXPECT_EQ(std::string(e.what()),
              "invalid args `forceRefresh` for command `get_desktop_endpoint_status`: command "
              "get_desktop_endpoint_status missing required key forceRefresh");
  }
  EXPECT_EQ(call(t, "logout", Json::object()), nullptr);
  EXPECT_EQ(call(t, "auth_status", Json::object())["authenticated"], false);
}

}  // namespace
}  // namespace orvane
