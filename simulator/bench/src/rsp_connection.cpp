#include "corvane/sim/bench/rsp_connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvane::sim {

RspConnection::RspConnection(int fd) : fd_(fd) {
  const int yes = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

RspConnection::~RspConnection() { ::close(fd_); }

bool RspConnection::send_raw(std::string_view bytes) {
  while (alive_ && !bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd_, POLLOUT, 0};
      ::poll(&writable, 1, 100);
      continue;
    }
    if (sent <= 0) alive_ = false;
    if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return alive_;
}

bool RspConnection::send_packet(std::string_view data) {
  last_sent_ = rsp::frame(data);
  return send_raw(last_sent_);
}

void RspConnection::receive(int timeout_ms) {
  if (!alive_) return;
  pollfd client{fd_, POLLIN, 0};
  if (::poll(&client, 1, timeout_ms) <= 0) return;
  char buffer[4096];
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got <= 0) {
    alive_ = false;
    return;
  }
  deframer_.feed(std::string_view(buffer, static_cast<std::size_t>(got)), incoming_);
}

std::optional<std::string> RspConnection::next_packet(int timeout_ms) {
  if (incoming_.empty()) receive(timeout_ms);
  while (alive_ && !incoming_.empty()) {
    rsp::Incoming in = std::move(incoming_.front());
    incoming_.erase(incoming_.begin());
    switch (in.kind) {
      case rsp::Incoming::Kind::ack:
      case rsp::Incoming::Kind::interrupt:
        break;
      case rsp::Incoming::Kind::nack:
        if (in.data.empty()) {
          if (!last_sent_.empty()) send_raw(last_sent_);  // the client asks for our last packet again
        } else if (acknowledging_) {
          send_raw("-");  // our side saw a bad checksum: ask for the packet again
        }
        break;
      case rsp::Incoming::Kind::malformed:
        if (acknowledging_) send_raw("+");
        send_packet("E01");
        break;
      case rsp::Incoming::Kind::packet:
        if (acknowledging_ && !send_raw("+")) return std::nullopt;
        return std::move(in.data);
    }
  }
  return std::nullopt;
}

bool RspConnection::interrupt_requested() {
  receive(0);
  const auto found = std::find_if(incoming_.begin(), incoming_.end(), [](const rsp::Incoming& in) {
    return in.kind == rsp::Incoming::Kind::interrupt;
  });
  if (found == incoming_.end()) return false;
  incoming_.erase(found);
  return true;
}

}  // namespace corvane::sim
