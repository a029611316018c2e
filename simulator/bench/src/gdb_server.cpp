#include "corvane/sim/bench/gdb_server.hpp"

namespace corvane::sim {

namespace {

// How long the server waits for the client before it lets the other instruments work.
constexpr int kWaitMs = 100;

std::unique_ptr<LoopbackListener> listen_on(std::uint16_t port) {
  try {
    return std::make_unique<LoopbackListener>(port, 1);
  } catch (const ListenError& error) {
    throw GdbServerError(std::string("GDB server: ") + error.what());
  }
}

}  // namespace

GdbServer::GdbServer(Machine& machine, std::uint16_t port) : listener_(listen_on(port)), session_(machine) {}

GdbServer::End GdbServer::serve(const volatile std::sig_atomic_t& interrupted,
                                const std::function<void(bool running)>& after_slice, bool reconnect) {
  for (;;) {
    while (!interrupted && !listener_->client_waiting(kWaitMs)) {
      if (after_slice) after_slice(false);
    }
    if (interrupted) return End::interrupted;
    const auto fd = listener_->accept(false);
    if (!fd) continue;
    RspConnection connection(*fd);
    const End end = serve_client(connection, interrupted, after_slice);
    if (end == End::interrupted || !reconnect) return end;
  }
}

GdbServer::End GdbServer::serve_client(RspConnection& connection,
                                       const volatile std::sig_atomic_t& interrupted,
                                       const std::function<void(bool running)>& after_slice) {
  using Action = GdbSession::Action;
  for (;;) {
    if (interrupted) return End::interrupted;
    // A board set running by `monitor reset run` goes on between the client's packets.
    const bool running = session_.free_running();
    if (running) session_.run_free_slice();
    const auto packet = connection.next_packet(running ? 0 : kWaitMs);
    if (!connection.alive()) return End::client_left;
    if (!packet) {
      if (after_slice) after_slice(running);
      continue;
    }
    const GdbSession::Reply reply = session_.handle(*packet);
    if ((reply.action == Action::resume || reply.action == Action::step) && reply.text.empty()) {
      const GdbSession::Stop stop = session_.run(reply.action == Action::step, [&] {
        if (after_slice) after_slice(true);
        // A signal handler sets `interrupted` while the board runs (it is volatile).
        // cppcheck-suppress identicalConditionAfterEarlyExit
        if (interrupted || !connection.alive()) return GdbSession::Between::abandon;
        return connection.interrupt_requested() ? GdbSession::Between::halt : GdbSession::Between::go_on;
      });
      if (stop.reply.empty()) return connection.alive() ? End::interrupted : End::client_left;
      if (!stop.console.empty()) connection.send_packet("O" + rsp::to_hex(stop.console));
      connection.send_packet(stop.reply);
      continue;
    }
    if (!reply.console.empty()) connection.send_packet("O" + rsp::to_hex(reply.console));
    connection.send_packet(reply.text);
    if (reply.then_no_ack) connection.stop_acknowledging();
    if (reply.action == Action::detach) return End::client_left;
    if (reply.action == Action::kill) return End::killed;
  }
}

}  // namespace corvane::sim
