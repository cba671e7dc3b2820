#pragma once
// The signed-in user's account record: who they are and what is left on their balance.
#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/json_record.h"

namespace orvane {

struct RelayContext;

struct RemoteUser {
  int64_t id = 0;
  std::string username;
  std::string email;
  double balance = 0;
  double frozen_balance = 0;
};

// id, username, email, balance, frozen_balance; the same record a login answer carries.
const json_record::Shape& remote_user_shape();
// An unreadable record is an AppError Json.
RemoteUser read_remote_user(const Json& data);
// GET /user/profile.
RemoteUser fetch_user_profile(const RelayContext& relay);

}  // namespace orvane
