/*
 * Builds each AppError's page text once, at construction, by putting a fixed prefix chosen by its
 * kind before the payload. It also renders errors as kind name plus payload for debug output. Json
 * and Toml share one prefix, and Message has none.
 */
#include "base/app_error.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace orvane {

namespace {
std::string_view prefix(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::Message: return "";
    case AppError::Kind::ConcurrentModification: return "配置已被其他应用修改：";
    case AppError::Kind::Network: return "网络请求失败：";
    case AppError::Kind::Database: return "本地数据库错误：";
    case AppError::Kind::Io: return "本地文件操作失败：";
    case AppError::Kind::Json:
    case AppError::Kind::Toml: return "配置格式错误：";
    case AppError::Kind::Framework: return "Orvane 错误：";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "";
}
}  // namespace

// display_ may read detail_ here only because detail_ is declared before display_, so it is
// already set.
AppError::AppError(Kind kind, std::string text)
    : kind_(kind), detail_(std::move(text)), display_(std::string(prefix(kind)) + detail_) {}

AppError AppError::io_errno(int error_number) {
  // Mirrors how the standard library renders an OS error: the message and its code.
  return io(std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")");
}

std::string failure_display_text(const std::exception& failure) {
  // Any other exception gets the fixed text, so a library's message never reaches the page.
  if (const auto* app = dynamic_cast<const AppError*>(&failure)) return app->display();
  return std::string(kUnexpectedFailureText);
}

namespace {

std::string_view kind_name(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::Message: return "Message";
    case AppError::Kind::ConcurrentModification: return "ConcurrentModification";
    case AppError::Kind::Network: return "Network";
    case AppError::Kind::Database: return "Database";
    case AppError::Kind::Io: return "Io";
    case AppError::Kind::Json: return "Json";
    case AppError::Kind::Toml: return "Toml";
    case AppError::Kind::Framework: return "Framework";
  }
  return "Unknown";
}

}  // namespace

std::string AppError::debug() const {
  // The payload is dumped as a JSON string, so quotes and control characters come out escaped, as
  // in Io("no such file").
  return std::string(kind_name(kind_)) + "(" + nlohmann::json(detail_).dump() + ")";
}

}  // namespace orvane
