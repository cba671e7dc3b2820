#pragma once
// Changing and removing stored connection rows. Each runs one statement under the database lock.
#include <string_view>

#include "local_state/connection_record.h"
#include "local_state/database.h"

namespace orvane {

inline constexpr std::string_view kConnectionMissing = "连接不存在或已被删除";

// Stores name, group (id, name, platform), endpoint, model and reasoning effort of the row with the
// record's id. Throws "连接不存在或已被删除" when no row has that id.
void update_connection_row(Database& db, const ConnectionRecord& record);
// Throws "连接不存在或已被删除" when no row has that id.
void delete_connection_row(Database& db, std::string_view connection_id);

}  // namespace orvane
