#pragma once
// Where the user's home is, for the folders the application keeps its own files in.
#include <filesystem>

namespace orvane {

// The user's home directory: $HOME when absolute, else the password database; empty when unknown.
std::filesystem::path home_directory();

}  // namespace orvane
