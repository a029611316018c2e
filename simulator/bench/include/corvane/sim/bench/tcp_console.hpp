// The console served over TCP on 127.0.0.1 (--console-tcp PORT) for `nc localhost PORT` or a
// socket monitor: every connected client gets what the board sends from the moment it connects,
// and what any client sends goes to the USART2 receiver. A client that does not read loses what
// does not fit its queue; it never slows the board down.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvane/sim/bench/console_port.hpp"
#include "corvane/sim/bench/loopback_listener.hpp"

namespace corvane::sim {

class TcpConsole final : public ConsolePort {
 public:
  // Listens on 127.0.0.1:port (0: any free port); throws ConsolePortError when it cannot.
  explicit TcpConsole(std::uint16_t port);
  ~TcpConsole() override;
  TcpConsole(const TcpConsole&) = delete;
  TcpConsole& operator=(const TcpConsole&) = delete;

  std::uint16_t port() const { return listener_->port(); }
  void put(std::uint8_t byte) override;
  void exchange(std::string& input) override;
  void drain(std::chrono::milliseconds limit) override;
  bool terminal_attached() override;

 private:
  struct Client {
    int fd;
    std::string pending;
    bool input_closed = false;
  };
  static std::unique_ptr<LoopbackListener> listen_on(std::uint16_t port);
  void accept_clients();

  std::unique_ptr<LoopbackListener> listener_;
  std::vector<Client> clients_;
};

}  // namespace corvane::sim
