/*
 * Maps a caught exception to the page's text and an optional crash-log detail. AppError and
 * ShellError show their own text and log nothing. A TaskFailure shows its prepared sentence and
 * logs its detail. Anything else shows a fixed sentence naming the command.
 */
#include "app/command_failure.h"

#include <fmt/format.h>

#include "app/command_call.h"
#include "base/app_error.h"

namespace orvane {

TaskFailure::TaskFailure(std::string_view sentence, const std::string& detail)
    : std::runtime_error(detail),
      page_text_(fmt::format(fmt::runtime(sentence), fmt::format("{}，已记录到崩溃日志", kUnexpectedFailureText))) {}

std::string internal_failure_text(std::string_view command) {
  return fmt::format("命令 {} 执行时发生{}，已记录到崩溃日志", command, kUnexpectedFailureText);
}

CommandFailure describe_command_failure(std::exception_ptr failure, std::string_view command) {
  try {
    std::rethrow_exception(failure);
  } catch (const AppError& e) {
    return {e.display(), std::nullopt};
  } catch (const ShellError& e) {
    return {e.what(), std::nullopt};
  } catch (const TaskFailure& e) {
    return {e.page_text(), e.what()};
  } catch (const std::exception& e) {
    return {internal_failure_text(command), e.what()};
  } catch (...) {
    return {internal_failure_text(command), "unknown exception"};
  }
}

}  // namespace orvane
