// Reconciling a stored connection with its remote key, for what the snapshot's own cases cannot store.
#include "dashboard/connection_reconciliation.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A row written by a newer version, whose key ownership this version does not know, is never taken
// as checked, whatever its key's name.
TEST(ConnectionReconciliation, AnOwnershipThisVersionDoesNotKnowIsNotTakenAsChecked) {
  ConnectionRecord connection;
  connection.id = "c1";
  connection.provider = Provider::Codex;
  connection.remote_api_key_id = 11;
  connection.group_id = 1;
  connection.name = "Work";
  connection.remote_key_ownership = RemoteKeyOwnership::Unknown;
  connection.unknown_ownership = "shared-v2";
  RemoteApiKey key;
  key.id = 11;
  key.name = "Work";
  key.group_id = 1;
  key.status = "active";

  const ConnectionReconciliation found = reconcile_connection(connection, {key}, {});
  EXPECT_EQ(found.connection_id, "c1");
  EXPECT_EQ(found.status, "unknown_ownership");
  EXPECT_EQ(found.message, "远端 API Key 归属“shared-v2”无法识别");
}

}  // namespace
}  // namespace orvane
