// A GDB server on the simulated board (GDB remote serial protocol over TCP, 127.0.0.1 only), as
// OpenOCD offers one for the real board through an ST-LINK. The board is halted whenever the
// client is in control; it runs only on `c`/`s`/vCont, in slices of simulated time between which
// the server looks for the client's interrupt byte (Ctrl-C) and lets the other instruments
// (console, waveform file, wall-clock pacing) do their work.
//
// Packets: qSupported, QStartNoAckMode, ?, g, G, p, P, m, M, X, c, s, vCont, vCont?, Z0-Z4,
// z0-z4, qXfer:features:read (target.xml: M-profile core, system and VFP registers),
// qXfer:memory-map:read (flash, RAM, peripherals), vFlashErase, vFlashWrite, vFlashDone,
// qRcmd (monitor reset halt, monitor reset, monitor help), qAttached, qC, qfThreadInfo,
// qsThreadInfo, H, T, D, k, vKill; anything else gets the empty "not supported" reply, and a
// packet that cannot be parsed an error reply.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/sim/bench/rsp_framing.hpp"
#include "corvane/sim/core/machine.hpp"

namespace corvane::sim {

class GdbServerError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class GdbServer {
 public:
  // Listens on 127.0.0.1:port (0: any free port); throws GdbServerError when it cannot.
  GdbServer(Machine& machine, std::uint16_t port);
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  std::uint16_t port() const { return port_; }

  enum class End { client_left, killed, interrupted };
  // Serves one client after another until a client leaves (or kills the board) and `reconnect`
  // is false, or `interrupted` is set (SIGINT, SIGTERM). `after_slice` runs after every slice of
  // a running board and while waiting.
  End serve(const volatile std::sig_atomic_t& interrupted,
            const std::function<void(bool running)>& after_slice, bool reconnect);

 private:
  enum class Action { none, resume, step, detach, kill };
  struct Reply {
    Reply() = default;
    Reply(std::string reply, Action then = Action::none, std::string text_first = {})
        : text(std::move(reply)), action(then), console(std::move(text_first)) {}
    std::string text;
    Action action = Action::none;
    std::string console;  // text for the user's console ("O" packet) sent before the reply
  };

  End serve_client(const volatile std::sig_atomic_t& interrupted,
                   const std::function<void(bool running)>& after_slice);
  Reply dispatch(const std::string& packet);
  Reply read_registers() const;
  Reply write_registers(std::string_view hex);
  Reply read_register(std::string_view args) const;
  Reply write_register(std::string_view args);
  Reply read_memory(std::string_view args) const;
  Reply write_memory(std::string_view args, bool binary);
  Reply breakpoint(char kind, bool insert, std::string_view args);
  Reply query(const std::string& packet);
  Reply transfer(std::string_view args);
  Reply flash(const std::string& packet);
  Reply monitor(std::string_view hex);
  Reply resume(std::string_view args, Action action);
  Reply vcont(std::string_view args);
  // Runs the board until a stop, the client's interrupt, or the simulator's; the stop reply.
  std::string run(Action action, const volatile std::sig_atomic_t& interrupted,
                  const std::function<void(bool running)>& after_slice, bool& client_gone);
  std::string stop_reply() const;
  bool send_packet(const std::string& data);
  bool send_raw(std::string_view bytes);
  // Reads what the client sent, waiting at most `timeout_ms`; false when it has gone.
  bool receive(int timeout_ms);

  Machine& machine_;
  std::string memory_map_;  // the qXfer memory-map document, made from the machine's memory map
  int listen_fd_ = -1;
  int client_fd_ = -1;
  std::uint16_t port_ = 0;
  rsp::Deframer deframer_;
  std::vector<rsp::Incoming> incoming_;
  bool no_ack_ = false;
  std::string last_sent_;
  std::string last_stop_ = "S05";
};

}  // namespace corvane::sim
