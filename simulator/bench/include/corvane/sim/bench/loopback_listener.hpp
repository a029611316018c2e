// A TCP listening socket on 127.0.0.1 only (never every interface), as the GDB server and the TCP
// console use it: bound at construction, port 0 taking any free port.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::sim {

class ListenError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class LoopbackListener {
 public:
  // Throws ListenError ("cannot listen on 127.0.0.1:PORT: reason") when the port cannot be had.
  LoopbackListener(std::uint16_t port, int backlog);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  // True once a client is waiting to be accepted, waiting at most `timeout_ms`.
  bool client_waiting(int timeout_ms) const;
  // The next waiting client's socket (close-on-exec; non-blocking if asked), or nullopt when
  // none is waiting.
  std::optional<int> accept(bool nonblocking) const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace corvane::sim
