/*
 * Checks that rethrow_as_json_error, called inside a catch-all, turns the exception in flight into
 * an AppError. Parse errors keep their position, other failures of the JSON value become plain
 * "invalid JSON", reader errors lose their quoted value, and any other AppError passes on as it
 * is.
 */
#include "base/json_failure.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/json.h"
#include "base/json_reader.h"

namespace orvane {
namespace {

TEST(JsonFailure, RethrowMapsParserAndReaderFailuresAndPassesOthersOn) {
  // The failure is thrown inside catch(...) so that the rethrow finds it as the current exception.
  const auto rethrown = [](const std::function<void()>& fail) -> std::string {
    try {
      try {
        fail();
      } catch (...) {
        rethrow_as_json_error("{\"key\":\"sk-secret\"");
      }
    } catch (const AppError& e) {
      return e.display();
    }
    return "no error";
  };
  EXPECT_EQ(rethrown([] { [[maybe_unused]] const Json parsed = Json::parse("{\"key\":\"sk-secret\""); }),
            AppError::json("EOF while parsing a value at line 1 column 19").display());
  // Reading a key from an array is a failure of the value, not of the parse, so it has no position
  // to give.
  EXPECT_EQ(rethrown([] { [[maybe_unused]] const Json key = Json::parse("[1]").at("key"); }),
            AppError::json("invalid JSON").display());
  EXPECT_EQ(rethrown([] { throw JsonReadError("invalid type: string \"sk-secret\", expected u32"); }),
            AppError::json("invalid type, expected u32").display());
  // A message error keeps its own text with no JSON prefix added.
  EXPECT_EQ(rethrown([] { throw message_error("不支持的版本"); }), "不支持的版本");
}

}  // namespace
}  // namespace orvane
