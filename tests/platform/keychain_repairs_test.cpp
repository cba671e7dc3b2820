// Commands that repair the same keychain item at the same time, against the real Secret Service: the
// menu bar, the popover and the main window may each build a snapshot while an activation runs.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "local_state/keychain.h"
#include "platform/secret_service_keychain.h"
#include "support/dashboard_fixture.h"
#include "support/failure_text.h"

namespace orvane {
namespace {

using testing::DashboardFixture;
using testing::FakeReply;

constexpr int kRounds = 10;

// A service-owned connection, so that every snapshot stores its key again.
struct RepairFixture {
  RepairFixture() : keychain(std::make_shared<platform::SecretServiceKeychain>(app_keychain_service())) {
    f.keys = Json::array({DashboardFixture::key(11, "Work", 1)});
    f.serve();
    f.t.relay.on("GET", "/api/v1/keys/11", {FakeReply::data(DashboardFixture::key(11, "Work", 1))});
    f.store("c1", Provider::Codex, 11, 1);
    f.t.state->keychain = keychain;
    keychain->set_password(account, "sk-11");
  }
  ~RepairFixture() { keychain->delete_password(account); }

  DashboardFixture f;
  std::shared_ptr<Keychain> keychain;
  const std::string account = connection_secret_account("c1");
};

TEST(SecretServiceKeychain, ConcurrentSnapshotsStoreTheSameKeyWithoutAnIssue) {
  RepairFixture r;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::future<Json>> snapshots;
    for (int i = 0; i < 2; ++i) {
      snapshots.push_back(std::async(std::launch::async, [&] { return r.f.run("get_dashboard_snapshot"); }));
    }
    for (std::future<Json>& s : snapshots) EXPECT_EQ(s.get()["dataIssues"], Json::array());
  }
  EXPECT_EQ(r.keychain->get_password(r.account), std::optional<std::string>("sk-11"));
}

TEST(SecretServiceKeychain, AnActivationBesideASnapshotStoresTheKeyWithoutAFailure) {
  RepairFixture r;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // A stale copy, so that the activation stores the key as well.
    r.keychain->set_password(r.account, "sk-stale");
    std::future<Json> snapshot = std::async(std::launch::async, [&] { return r.f.run("get_dashboard_snapshot"); });
    std::future<std::string> activation = std::async(std::launch::async, [&] {
      return testing::failure_of([&] { r.f.run("activate_connection", {{"connectionId", "c1"}}); });
    });
    EXPECT_EQ(activation.get(), "no error");
    EXPECT_EQ(snapshot.get()["dataIssues"], Json::array());
    EXPECT_EQ(r.keychain->get_password(r.account), std::optional<std::string>("sk-11"));
  }
}

}  // namespace
}  // namespace orvane
