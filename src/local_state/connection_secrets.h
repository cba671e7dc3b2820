#pragma once
// The API key of a managed connection, kept in the keychain entry "connection:{id}".
#include <string>
#include <string_view>

#include "base/secret_string.h"
#include "local_state/keychain.h"

namespace orvane {

// Throws "无法读取连接密钥：{}"; a missing entry is such a failure too.
SecretString load_connection_secret(Keychain& keychain, std::string_view connection_id);
// Throws "无法保存连接密钥：{}".
void save_connection_secret(Keychain& keychain, std::string_view connection_id, std::string_view secret);
// A missing entry counts as removed; other failures throw "无法删除连接密钥：{}".
void delete_connection_secret(Keychain& keychain, std::string_view connection_id);

}  // namespace orvane
