#pragma once
// The .env format of the Gemini CLI configuration: reading a map of variables, and rewriting only the
// lines of the variables that change while every other line, comment and layout stays.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Later lines override earlier ones. Throws AppError Message "Gemini .env 第 {} 行缺少 '='" or
// "Gemini .env 第 {} 行变量名无效", or AppError Json for a bad double-quoted value.
std::map<std::string, std::string> parse_dotenv(std::string_view text);

struct DotenvUpdate {
  std::string name;
  std::optional<std::string> value;  // none removes the variable
};

// The text with the updates applied; throws what parse_dotenv throws.
std::string write_dotenv(std::string_view text, const std::vector<DotenvUpdate>& updates);

}  // namespace orvane
