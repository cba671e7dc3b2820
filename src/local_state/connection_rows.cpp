#include "local_state/connection_rows.h"

#include "base/app_error.h"

namespace orvane {

void update_connection_row(Database& db, const ConnectionRecord& r) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(
      "UPDATE connections SET name = ?2, group_id = ?3, group_name = ?4, group_platform = ?5, api_endpoint = ?6, "
      "model = ?7, reasoning_effort = ?8 WHERE id = ?1");
  stmt.bind(1, r.id)
      .bind(2, r.name)
      .bind(3, r.group_id)
      .bind(4, r.group_name)
      .bind(5, r.group_platform)
      .bind(6, r.api_endpoint)
      .bind(7, r.model)
      .bind(8, r.reasoning_effort)
      .run();
  if (lock.changes() == 0) throw message_error(kConnectionMissing);
}

void delete_connection_row(Database& db, std::string_view connection_id) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached("DELETE FROM connections WHERE id = ?1");
  stmt.bind(1, connection_id).run();
  if (lock.changes() == 0) throw message_error(kConnectionMissing);
}

}  // namespace orvane
