// libFuzzer entry point for the one TOML parse of this program (scripts/fuzz-toml runs it). Any text
// may come back as a parse error; what must never happen is undefined behaviour, an assert, or a
// crash, which the sanitizers this target is built with turn into a failure.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/toml_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    orvane::parse_toml(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const toml::parse_error&) {
  }
  return 0;
}
