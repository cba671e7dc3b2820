// The toml++ parser and formatter, compiled once for the whole program with the settings of base/toml.h.
#define TOML_IMPLEMENTATION
#include "base/toml.h"
