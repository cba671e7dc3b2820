/*
 * Reads the signed-in user's account record from the relay. The shape maps the service's member
 * names to the front end's, the data is decoded against it, and the decoded Json is copied field
 * by field into a RemoteUser.
 */
#include "zelk_api/user_profile.h"

#include "zelk_api/relay_records.h"
#include "zelk_api/relay_request.h"

namespace orvane {

const json_record::Shape& remote_user_shape() {
  using json_record::Kind;
  // Built on the first call and shared after that; for example, frozen_balance is expected as a
  // double and renamed frozenBalance.
  static const json_record::Shape shape{"RemoteUser",
                                        {{{"id"}, "id", Kind::I64},
                                         {{"username"}, "username", Kind::Text},
                                         {{"email"}, "email", Kind::Text},
                                         {{"balance"}, "balance", Kind::F64},
                                         {{"frozen_balance"}, "frozenBalance", Kind::F64}}};
  return shape;
}

RemoteUser read_remote_user(const Json& data) {
  const Json user = decode_relay_record(data, remote_user_shape());
  // Lookups use the decoded names, such as frozenBalance, not the service's names.
  return RemoteUser{user["id"].get<int64_t>(), user["username"].get<std::string>(), user["email"].get<std::string>(),
                    user["balance"].get<double>(), user["frozenBalance"].get<double>()};
}

RemoteUser fetch_user_profile(const RelayContext& relay) {
  return read_remote_user(request_relay_data(relay, RelayRequest::get("/user/profile")));
}

}  // namespace orvane
