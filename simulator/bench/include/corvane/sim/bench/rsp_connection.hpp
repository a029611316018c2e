// One GDB client's connection: the bytes on its socket turned into packets and back, with the
// protocol's acknowledgements (`+`, `-` and a resend, until QStartNoAckMode ends them), the
// interrupt byte, and an error reply to a packet that cannot be parsed. What a packet means is
// GdbSession's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/sim/bench/rsp_framing.hpp"

namespace corvane::sim {

class RspConnection {
 public:
  // Takes the connected socket over.
  explicit RspConnection(int fd);
  ~RspConnection();
  RspConnection(const RspConnection&) = delete;
  RspConnection& operator=(const RspConnection&) = delete;

  // False once the client has gone or a send failed.
  bool alive() const { return alive_; }
  // The next packet's data, acknowledged, waiting at most `timeout_ms` for it; nullopt when none
  // came (or the client went). Interrupt bytes are dropped here: the board is halted already.
  std::optional<std::string> next_packet(int timeout_ms);
  // True (and the byte consumed) once the client sent the interrupt byte; does not wait.
  bool interrupt_requested();
  bool send_packet(std::string_view data);
  // Acknowledgements end (after the reply to QStartNoAckMode).
  void stop_acknowledging() { acknowledging_ = false; }

 private:
  // Reads what the client sent, waiting at most `timeout_ms`.
  void receive(int timeout_ms);
  bool send_raw(std::string_view bytes);

  int fd_;
  bool alive_ = true;
  bool acknowledging_ = true;
  rsp::Deframer deframer_;
  std::vector<rsp::Incoming> incoming_;
  std::string last_sent_;
};

}  // namespace corvane::sim
