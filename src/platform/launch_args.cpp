/*
 * Packs an argument list into one byte string, each argument followed by a NUL, and unpacks it
 * again.
 */
#include "platform/launch_args.h"

namespace orvane::platform {

std::string encode_launch_args(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    out += a;
    out.push_back('\0');
  }
  return out;
}

// "a\0\0b" decodes to "a", "" and "b". A final piece with no NUL is still kept, and an empty
// string decodes to no arguments.
std::vector<std::string> decode_launch_args(const std::string& bytes) {
  std::vector<std::string> args;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\0', start);
    if (end == std::string::npos) {
      args.push_back(bytes.substr(start));
      break;
    }
    args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace orvane::platform
