# Carries icons/32x32.png in the program as a byte array (the menu-bar brand mark).
set(ORVANE_TRAY_BRAND_PNG "${CMAKE_SOURCE_DIR}/icons/32x32.png")
set(ORVANE_TRAY_BRAND_SOURCE "${CMAKE_BINARY_DIR}/generated/tray_brand_png.cpp")
file(READ "${ORVANE_TRAY_BRAND_PNG}" _orvane_brand_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _orvane_brand_bytes "${_orvane_brand_hex}")
string(LENGTH "${_orvane_brand_hex}" _orvane_brand_hex_length)
math(EXPR _orvane_brand_length "${_orvane_brand_hex_length} / 2")
set(_orvane_brand_text "// Generated from icons/32x32.png; do not edit.
#include \"app/tray_brand_png.h\"

namespace orvane {
namespace {
const char kBytes[] = {${_orvane_brand_bytes}};
}  // namespace
const std::string_view kTrayBrandPng(kBytes, ${_orvane_brand_length});
}  // namespace orvane
")
file(CONFIGURE OUTPUT "${ORVANE_TRAY_BRAND_SOURCE}" CONTENT "${_orvane_brand_text}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVANE_TRAY_BRAND_PNG}")
