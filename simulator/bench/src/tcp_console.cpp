#include "corvane/sim/bench/tcp_console.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace corvane::sim {

namespace {

constexpr std::size_t kMaxPending = 1 << 20;
constexpr std::size_t kMaxClients = 8;

}  // namespace

TcpConsole::TcpConsole(std::uint16_t port) : listener_(listen_on(port)) {}

std::unique_ptr<LoopbackListener> TcpConsole::listen_on(std::uint16_t port) {
  try {
    return std::make_unique<LoopbackListener>(port, 4);
  } catch (const ListenError& error) {
    throw ConsolePortError(std::string("--console-tcp: ") + error.what());
  }
}

TcpConsole::~TcpConsole() {
  for (const Client& client : clients_) ::close(client.fd);
}

void TcpConsole::accept_clients() {
  for (;;) {
    const auto accepted = listener_->accept(true);
    if (!accepted) return;
    const int fd = *accepted;
    if (clients_.size() >= kMaxClients) {
      ::close(fd);
      continue;
    }
    clients_.push_back({fd, {}, false});
  }
}

void TcpConsole::put(std::uint8_t byte) {
  for (Client& client : clients_) client.pending.push_back(static_cast<char>(byte));
}

void TcpConsole::exchange(std::string& input) {
  accept_clients();
  for (Client& client : clients_) {
    while (!client.pending.empty()) {
      const ssize_t sent = ::send(client.fd, client.pending.data(), client.pending.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        ::close(client.fd);  // gone
        client.fd = -1;
      }
      if (sent <= 0) break;
      client.pending.erase(0, static_cast<std::size_t>(sent));
    }
    if (client.fd < 0 || client.input_closed) continue;
    if (client.pending.size() > kMaxPending) client.pending.erase(0, client.pending.size() - kMaxPending);
    char buffer[256];
    for (;;) {
      const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        input.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      // The client stopped sending (a half-close, as `nc` does at the end of its input); it may
      // still be reading.
      if (got == 0) client.input_closed = true;
      break;
    }
  }
  std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
}

bool TcpConsole::terminal_attached() {
  accept_clients();
  return !clients_.empty();
}

void TcpConsole::drain(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string ignored;
  for (;;) {
    exchange(ignored);
    const bool empty =
        std::all_of(clients_.begin(), clients_.end(), [](const Client& c) { return c.pending.empty(); });
    if (empty || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The clients see the end of the stream once everything was sent.
  for (const Client& client : clients_) ::shutdown(client.fd, SHUT_WR);
}

}  // namespace corvane::sim
