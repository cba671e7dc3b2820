#pragma once
// The wire form between launches: the arguments of a later launch, each followed by a NUL byte.
#include <string>
#include <vector>

namespace orvane::platform {

std::string encode_launch_args(const std::vector<std::string>& args);
std::vector<std::string> decode_launch_args(const std::string& bytes);

}  // namespace orvane::platform
