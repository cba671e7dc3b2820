#pragma once
// Creating, editing, deleting and enabling managed connections. Each change is validated first, made
// on the relay service second and in the local store last; a local failure undoes the remote change
// (the undo's own failure is ignored, the first error is reported). Checks that a connection is not
// in use, and the changes that rely on them, hold the tool's switch lock, so a switch of the same tool
// cannot slip in between.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "switching/activation.h"
#include "zelk_api/relay_context.h"

namespace orvane {

struct CreateConnectionInput {
  std::string name;
  Provider provider = Provider::Codex;
  int64_t group_id = 0;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
};

struct UpdateConnectionInput {
  std::string id;
  std::string name;
  int64_t group_id = 0;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
};

// The fields of the page's `input` objects, in declaration order (also the order of their array form).
inline constexpr std::array<std::string_view, 5> kCreateConnectionInputFields = {"name", "provider", "groupId", "model",
                                                                                 "reasoningEffort"};
inline constexpr std::array<std::string_view, 5> kUpdateConnectionInputFields = {"id", "name", "groupId", "model",
                                                                                 "reasoningEffort"};

// The page's `input` objects (camelCase; absent optional members are none; a field they do not have
// is refused). Throw JsonReadError.
CreateConnectionInput read_create_connection_input(const Json& value);
UpdateConnectionInput read_update_connection_input(const Json& value);

struct ConnectionChangeContext {
  RelayContext relay;
  // Database, keychain, switch locks, and the activation that enabling ends in.
  const SwitchingContext& switching;
};

// A new key on the service under the connection's own name, then its secret, then the row. Answers
// the new connection's id.
std::string create_connection(const ConnectionChangeContext& ctx, const CreateConnectionInput& input);
// Renames and regroups the key on the service (never an external one), then the row.
void update_connection(const ConnectionChangeContext& ctx, const UpdateConnectionInput& input);
// Deletes the key on the service with every local connection that shares it (an external key, or a
// connection without key id, only locally).
void delete_connection(const ConnectionChangeContext& ctx, std::string_view connection_id);
// "server:{key id}:{provider}": activates the tool's managed connection on that key, creating it first
// when there is none.
ActivationResult enable_server_connection(const ConnectionChangeContext& ctx, std::string_view candidate_id);

}  // namespace orvane
