#pragma once
// The brand mark shown in the menu bar when there is no quota to draw: icons/32x32.png, carried in
// the program as bytes generated at build time.
#include <string_view>

namespace orvane {

extern const std::string_view kTrayBrandPng;

}  // namespace orvane
