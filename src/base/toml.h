#pragma once
// toml++ as this program builds it. Codex reads its config.toml as TOML 1.1 (line breaks and a trailing
// comma in inline tables, the "\e" and "\xHH" escapes, times without seconds), which toml++ 3.3 parses
// only with its unreleased-language switch; Debian's shared library is built without it, so the parser
// is compiled into the program (base/toml_library.cpp). Include toml++ only through this header, so
// that every user sees the same settings as the compiled parser.
#define TOML_HEADER_ONLY 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#include <toml++/toml.h>
