// A GDB server on the simulated board (GDB remote serial protocol over TCP, 127.0.0.1 only), as
// OpenOCD offers one for the real board through an ST-LINK. The board is halted whenever the
// client is in control; it runs only on `c`/`s`/vCont (or after `monitor reset run`), in slices
// of simulated time between which the server looks for the client's interrupt byte (Ctrl-C) and
// lets the other instruments (console, waveform file, wall-clock pacing) do their work.
//
// The server only accepts clients and runs the board; the connection (rsp_connection.hpp) turns
// bytes into packets, and the session (gdb_session.hpp) answers them.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "corvane/sim/bench/gdb_session.hpp"
#include "corvane/sim/bench/loopback_listener.hpp"
#include "corvane/sim/bench/rsp_connection.hpp"
#include "corvane/sim/core/machine.hpp"

namespace corvane::sim {

class GdbServerError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class GdbServer {
 public:
  // Listens on 127.0.0.1:port (0: any free port); throws GdbServerError when it cannot.
  GdbServer(Machine& machine, std::uint16_t port);

  std::uint16_t port() const { return listener_->port(); }
  // See GdbSession::set_runner.
  void set_runner(GdbSession::Runner runner) { session_.set_runner(std::move(runner)); }

  enum class End { client_left, killed, interrupted };
  // Serves one client after another until a client leaves (or kills the board) and `reconnect`
  // is false, or `interrupted` is set (SIGINT, SIGTERM). `after_slice` runs after every slice of
  // a running board and while waiting.
  End serve(const volatile std::sig_atomic_t& interrupted,
            const std::function<void(bool running)>& after_slice, bool reconnect);

 private:
  End serve_client(RspConnection& connection, const volatile std::sig_atomic_t& interrupted,
                   const std::function<void(bool running)>& after_slice);

  std::unique_ptr<LoopbackListener> listener_;
  GdbSession session_;
};

}  // namespace corvane::sim
