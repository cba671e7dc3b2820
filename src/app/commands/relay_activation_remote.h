#pragma once
// Activation's questions to the relay service, asked of the signed-in server through the shared state.
#include "app/app_state.h"
#include "switching/activation.h"

namespace orvane {

class RelayActivationRemote : public ActivationRemote {
 public:
  explicit RelayActivationRemote(AppState& state) : state_(state) {}

  void resolve_service_endpoint() override;
  std::optional<RemoteApiKey> fetch_remote_api_key(int64_t key_id) override;
  std::string require_session_server_url() override;
  std::optional<std::string> fetch_public_settings() override;

 private:
  AppState& state_;
};

}  // namespace orvane
