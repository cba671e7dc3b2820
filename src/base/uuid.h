#pragma once
// Random (version 4) UUIDs in their hyphenated lower-case form, from the operating system's random
// source.
#include <string>

namespace orvane {

std::string new_uuid_v4();

}  // namespace orvane
