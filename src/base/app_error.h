#pragma once
// The one error type of the application's own code. Every failing command answers the page with
// `display()`: a finished Chinese sentence, or a wrapped failure behind its fixed prefix.
#include <exception>
#include <string>
#include <string_view>

namespace orvane {

class AppError : public std::exception {
 public:
  // Declaration order matters: it is the order the debug rendering lists the variants in.
  enum class Kind { Message, ConcurrentModification, Network, Database, Io, Json, Toml, Framework };

  AppError(Kind kind, std::string text);

  static AppError message(std::string_view text) { return {Kind::Message, std::string(text)}; }
  static AppError concurrent_modification(std::string_view what) {
    return {Kind::ConcurrentModification, std::string(what)};
  }
  static AppError network(std::string_view inner) { return {Kind::Network, std::string(inner)}; }
  static AppError database(std::string_view inner) { return {Kind::Database, std::string(inner)}; }
  static AppError io(std::string_view inner) { return {Kind::Io, std::string(inner)}; }
  // An I/O failure from errno, rendered with the operating system's own text.
  static AppError io_errno(int error_number);
  static AppError json(std::string_view inner) { return {Kind::Json, std::string(inner)}; }
  static AppError toml(std::string_view inner) { return {Kind::Toml, std::string(inner)}; }
  static AppError framework(std::string_view inner) { return {Kind::Framework, std::string(inner)}; }

  Kind kind() const { return kind_; }
  // The payload: the sentence of a Message, else the wrapped failure's own text.
  const std::string& detail() const { return detail_; }
  // What the page sees: the prefix of the variant followed by the payload.
  const std::string& display() const { return display_; }
  // Variant name and payload, for places where a failure ends the process.
  std::string debug() const;
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  Kind kind_;
  std::string detail_;
  std::string display_;
};

// Builds a Message from a borrowed text.
inline AppError message_error(std::string_view text) { return AppError::message(text); }

// What stands in for a failure that is not an AppError wherever a sentence shows a failure's text.
inline constexpr std::string_view kUnexpectedFailureText = "内部错误";

// The text a failure may show the page inside a sentence: an AppError's display text; for any other
// failure, whose what() may carry a library's text or a piece of the data being read, the fixed
// kUnexpectedFailureText.
std::string failure_display_text(const std::exception& failure);

}  // namespace orvane
