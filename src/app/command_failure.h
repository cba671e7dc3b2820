#pragma once
// The one rule for the text the page sees when a command fails. An AppError shows its display text
// and a ShellError (argument decoding, missing services) its own text: both are composed by this
// program. Any other failure may carry text from a library or from the data being read (paths,
// fragments of a file), so the page gets a fixed sentence and only the crash log hears its what().
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane {

// A blocking task of a command ended on a failure that is not one of the program's own. The page sees
// the command's own sentence filled with "内部错误，已记录到崩溃日志" (kUnexpectedFailureText and the
// crash log's note); `what()` is kept for the crash log.
class TaskFailure : public std::runtime_error {
 public:
  TaskFailure(std::string_view sentence, const std::string& detail);
  const std::string& page_text() const { return page_text_; }

 private:
  std::string page_text_;
};

struct CommandFailure {
  std::string page_text;
  // Set for failures that are not the program's own: what goes to the crash log.
  std::optional<std::string> internal_detail;
};

// "命令 {} 执行时发生内部错误，已记录到崩溃日志" (kUnexpectedFailureText and the crash log's note).
std::string internal_failure_text(std::string_view command);

// Describes the failure being handled (call inside a catch block).
CommandFailure describe_command_failure(std::exception_ptr failure, std::string_view command);

}  // namespace orvane
