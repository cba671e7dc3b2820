#pragma once
// The blocking part of a maintenance command: a failure that is not one of the application's own
// errors is reported with the command's sentence ("...任务异常结束：{}", filled with a fixed text,
// never the failure's own) instead of the generic internal-error sentence.
#include <exception>

#include "base/app_error.h"
#include "base/json.h"
#include "app/command_failure.h"

namespace orvane {

template <typename Work>
auto guard_blocking_work(const char* sentence, Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& e) {
    throw TaskFailure(sentence, e.what());
  }
}

}  // namespace orvane
