/*
 * Accepts later launches on the listening socket and reads each one's arguments without blocking
 * the main loop. Each accepted client of this user goes into a std::list with a read watch and a
 * timeout; both pass the Client's address to their callbacks, and list elements keep their address
 * while others are erased. A client ends in release: when its peer closes, it is answered with "k"
 * and its decoded arguments go to the callback; when it sends too much, fails, or times out, it is
 * closed without an answer. The listener watch is dropped while every slot is taken or accepting
 * fails, and is restored by release or the retry timer.
 */
#include "platform/launch_receiver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <glib-unix.h>

#include "platform/launch_args.h"

namespace orvane::platform {

namespace {

// kWaiting: nothing more to read yet; kComplete: the peer ended its side; kDrop: too long or a
// read error.
enum class ReadOutcome { kWaiting, kComplete, kDrop };

}  // namespace

LaunchReceiver::LaunchReceiver(int listen_fd, LaunchFn on_launch, LaunchReceiverLimits limits)
    : listen_fd_(listen_fd), on_launch_(std::move(on_launch)), limits_(limits) {
  watch_listener();
}

LaunchReceiver::~LaunchReceiver() {
  // Every source still attached is removed here, because its callback would use `this` or a Client
  // of this receiver.
  if (listen_source_ != 0) g_source_remove(listen_source_);
  if (retry_source_ != 0) g_source_remove(retry_source_);
  for (Client& client : clients_) {
    if (client.read_source != 0) g_source_remove(client.read_source);
    if (client.timeout_source != 0) g_source_remove(client.timeout_source);
  }
}

void LaunchReceiver::watch_listener() {
  listen_source_ = g_unix_fd_add(listen_fd_, G_IO_IN, &LaunchReceiver::on_listen_ready, this);
}

gboolean LaunchReceiver::on_listen_ready(int /*fd*/, GIOCondition /*condition*/, gpointer data) {
  auto& self = *static_cast<LaunchReceiver*>(data);
  switch (self.accept_clients()) {
    case AcceptOutcome::kDrained:
      return G_SOURCE_CONTINUE;
    case AcceptOutcome::kFull:
      // With every slot taken, further launches wait in the socket's queue; a finished client resumes.
      break;
    case AcceptOutcome::kFailing:
      // The waiting client keeps the socket readable: watched on, it would wake the loop without end.
      self.retry_source_ =
          g_timeout_add(static_cast<guint>(self.limits_.accept_retry.count()), &LaunchReceiver::on_accept_retry, &self);
      break;
  }
  // Returning G_SOURCE_REMOVE destroys the watch, so its id becomes 0; release and on_accept_retry
  // take 0 to mean the listener is not watched.
  self.listen_source_ = 0;
  return G_SOURCE_REMOVE;
}

gboolean LaunchReceiver::on_accept_retry(gpointer data) {
  auto& self = *static_cast<LaunchReceiver*>(data);
  self.retry_source_ = 0;
  // While the slots are still full, the listener stays off; a later release restores it, since
  // retry_source_ is now 0.
  if (self.listen_source_ == 0 && self.clients_.size() < self.limits_.max_pending) self.watch_listener();
  return G_SOURCE_REMOVE;
}

LaunchReceiver::AcceptOutcome LaunchReceiver::accept_clients() {
  while (clients_.size() < limits_.max_pending) {
    UniqueFd fd(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) {
      // The aborted connection has left the queue, so the next waiting one can still be accepted.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? AcceptOutcome::kDrained : AcceptOutcome::kFailing;
    }
    // Only launches by the same user may reach the running instance.
    ucred cred{};
    socklen_t len = sizeof cred;
    // A peer of another user, or one whose credentials cannot be read, is not kept and takes no
    // slot.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) continue;
    Client& client = clients_.emplace_back(Client{this, std::move(fd), {}});
    client.read_source = g_unix_fd_add(client.fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                       &LaunchReceiver::on_client_ready, &client);
    client.timeout_source =
        g_timeout_add(static_cast<guint>(limits_.per_client.count()), &LaunchReceiver::on_client_timeout, &client);
  }
  return AcceptOutcome::kFull;
}

gboolean LaunchReceiver::on_client_ready(int /*fd*/, GIOCondition /*condition*/, gpointer data) {
  Client& client = *static_cast<Client*>(data);
  LaunchReceiver& self = *client.owner;
  if (!self.read_client(client)) return G_SOURCE_CONTINUE;
  return G_SOURCE_REMOVE;
}

gboolean LaunchReceiver::on_client_timeout(gpointer data) {
  Client& client = *static_cast<Client*>(data);
  client.timeout_source = 0;
  client.owner->release(client);
  return G_SOURCE_REMOVE;
}

bool LaunchReceiver::read_client(Client& client) {
  ReadOutcome outcome = ReadOutcome::kWaiting;
  char buf[4096];
  for (;;) {
    // The socket is non-blocking, so the loop reads until EAGAIN and drains everything already
    // sent in one wake-up.
    const ssize_t n = ::recv(client.fd.get(), buf, sizeof buf, 0);
    if (n > 0) {
      // With max_message 65536, 63000 bytes held and 4096 more arriving gives 67096, which is over
      // the limit, so the client is dropped.
      if (client.message.size() + static_cast<size_t>(n) > limits_.max_message) {
        outcome = ReadOutcome::kDrop;
        break;
      }
      client.message.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      outcome = ReadOutcome::kComplete;
      break;
    }
    if (errno == EINTR) continue;
    outcome = errno == EAGAIN || errno == EWOULDBLOCK ? ReadOutcome::kWaiting : ReadOutcome::kDrop;
    break;
  }
  // The read watch stays, and the client's timeout keeps running.
  if (outcome == ReadOutcome::kWaiting) return false;

  // The caller's source ends with this call; the client goes before the launch is handled, so the
  // handler finds the receiver in order whatever it does.
  client.read_source = 0;
  std::string message;
  if (outcome == ReadOutcome::kComplete) {
    const char answer = 'k';
    // MSG_NOSIGNAL prevents SIGPIPE when the sender has already gone, and MSG_DONTWAIT keeps the
    // send from blocking; a failed answer changes nothing.
    [[maybe_unused]] const ssize_t sent = ::send(client.fd.get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    // The text is moved out because release destroys the Client.
    message = std::move(client.message);
  }
  release(client);
  if (outcome == ReadOutcome::kComplete && on_launch_) on_launch_(decode_launch_args(message));
  return true;
}

void LaunchReceiver::release(Client& client) {
  if (client.read_source != 0) g_source_remove(client.read_source);
  if (client.timeout_source != 0) g_source_remove(client.timeout_source);
  // The element is found by address. From read_client, read_source is already 0 and the returning
  // callback removes that watch; from the timeout, timeout_source is 0 for the same reason. A
  // freed slot restores the listener when no retry is pending.
  clients_.remove_if([&client](const Client& c) { return &c == &client; });
  // While accepting rests after a failure, its timer brings the listener back.
  if (listen_source_ == 0 && retry_source_ == 0) watch_listener();
}

}  // namespace orvane::platform
