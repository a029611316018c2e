#include "corvane/sim/bench/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::sim {

LoopbackListener::LoopbackListener(std::uint16_t port, int backlog) {
  // Non-blocking, so that accept() never waits for a client that gave up in between.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw ListenError(std::string("socket: ") + std::strerror(errno));
  const int yes = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, backlog) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd_);
    throw ListenError("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + reason);
  }
  socklen_t size = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

bool LoopbackListener::client_waiting(int timeout_ms) const {
  pollfd waiting{fd_, POLLIN, 0};
  return ::poll(&waiting, 1, timeout_ms) > 0 && (waiting.revents & POLLIN) != 0;
}

std::optional<int> LoopbackListener::accept(bool nonblocking) const {
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0));
  if (fd < 0) return std::nullopt;
  return fd;
}

}  // namespace corvane::sim
