#pragma once
// What the relay client needs of the application: the shared HTTP client, the login session, the
// local database (endpoint settings), the endpoint resolver with its cache, and the flag the update
// policy sets. The application state hands out one of these, so the client and its tests never need
// the whole state.
#include <atomic>
#include <memory>

namespace orvane {

class Database;
class EndpointResolver;
class HttpClient;
class SessionStore;

struct RelayContext {
  std::shared_ptr<HttpClient> http_client;
  std::shared_ptr<SessionStore> session;
  std::shared_ptr<Database> db;
  std::shared_ptr<EndpointResolver> endpoint;
  std::atomic<bool>& update_required;
};

}  // namespace orvane
