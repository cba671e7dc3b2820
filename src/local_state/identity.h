#pragma once
// The application's identity, as the shell, the HTTP client and the diagnostics report name it.
#include <string_view>

namespace orvane::identity {

inline constexpr std::string_view kProductName = "Orvane";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kAppIdentifier = "com.zelk.desktop";
inline constexpr std::string_view kPackageName = "Mobrin";
inline constexpr std::string_view kPackageDescription = "Mobrin provider and connection switcher";
inline constexpr std::string_view kExecutableName = "orvane";
inline constexpr std::string_view kBackgroundFlag = "--background";

}  // namespace orvane::identity
