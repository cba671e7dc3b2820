#include "base/json_failure.h"

#include <nlohmann/json.hpp>

#include "base/app_error.h"
#include "base/json_error_text.h"
#include "base/json_parse.h"
#include "base/json_reader.h"

namespace orvane {

[[noreturn]] void rethrow_as_json_error(std::string_view text) {
  try {
    throw;
  } catch (const JsonParseError& e) {
    throw AppError::json(e.what());
  } catch (const nlohmann::json::parse_error& e) {
    throw AppError::json(json_syntax_error_text(text, e));
  } catch (const nlohmann::json::out_of_range& e) {
    // 406: a number no double holds, met by a parse that is not parse_json's (a streamed one).
    throw AppError::json(e.id == 406 ? "number out of range" : "invalid JSON");
  } catch (const nlohmann::json::exception&) {
    throw AppError::json("invalid JSON");
  } catch (const JsonReadError& e) {
    throw AppError::json(json_shape_error_text(e.what()));
  }
}

}  // namespace orvane
