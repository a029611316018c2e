// What the GDB server does with each packet, apart from how packets travel (rsp_connection.hpp):
// one table of packet prefixes and their handlers, over a Machine. The board is halted whenever
// the client is in control, except after `monitor reset run`, when it runs between packets until
// `monitor halt`, a `c`/`s` or the client's interrupt.
//
// Packets: qSupported, QStartNoAckMode, ?, g, G, p, P, m, M, X, c, C, s, S, vCont, vCont?, Z0-Z4,
// z0-z4, qXfer:features:read (target.xml, made from the core's register table), qXfer:memory-map:read,
// vFlashErase, vFlashWrite, vFlashDone, qRcmd (monitor: see kMonitorHelp), qAttached, qC,
// qfThreadInfo, qsThreadInfo, H, T, D, k, vKill; anything else gets the empty "not supported"
// reply, and a packet that cannot be parsed an error reply.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/sim/core/machine.hpp"

namespace corvane::sim {

class GdbSession {
 public:
  enum class Action { none, resume, step, detach, kill };
  struct Reply {
    Reply() = default;
    Reply(std::string reply, Action then = Action::none, std::string text_first = {})
        : text(std::move(reply)), action(then), console(std::move(text_first)) {}
    std::string text;
    Action action = Action::none;
    std::string console;       // text for the user's console ("O" packet), sent before the reply
    bool then_no_ack = false;  // acknowledgements end after this reply
  };
  // What the run loop hears between two slices of a running board.
  enum class Between { go_on, halt, abandon };
  struct Stop {
    std::string console;  // for the user's console before the stop reply (a fault's line)
    std::string reply;    // the stop reply; empty when the run was abandoned
  };

  explicit GdbSession(Machine& machine) : machine_(machine) {}

  // How the board runs between stops: Machine::run_debug unless set. Several boards on one time
  // line run together instead, so the others stand still whenever this one is halted.
  using Runner = std::function<RunOutcome(SimTime limit, std::uint64_t steps)>;
  void set_runner(Runner runner) { runner_ = std::move(runner); }

  Reply handle(std::string_view packet);
  // Runs the board for `c` (step false) or `s` until a breakpoint, a watchpoint, a fault, the
  // step's end, or `between` says to halt (S02) or abandon the run.
  Stop run(bool step, const std::function<Between()>& between);
  // After `monitor reset run`: the board runs between packets. One slice of it; false when the
  // board stopped on its own (a breakpoint, a fault), which halts it.
  bool free_running() const { return free_running_; }
  void run_free_slice();

  static constexpr std::uint32_t kMaxMemoryRead = 0x2000;  // fills the advertised PacketSize in hex

  // One row of the packet table: a packet whose data starts with `prefix` (or, with `exact`, is
  // it) goes to `handler` with the rest of its data. The longest prefix wins.
  struct Row {
    std::string_view prefix;
    bool exact;
    Reply (GdbSession::*handler)(std::string_view rest);
  };

 private:
  Reply halt_reason(std::string_view);
  Reply read_registers(std::string_view);
  Reply write_registers(std::string_view hex);
  Reply read_register(std::string_view args);
  Reply write_register(std::string_view args);
  Reply read_memory(std::string_view args);
  Reply write_memory_hex(std::string_view args);
  Reply write_memory_binary(std::string_view args);
  Reply write_memory(std::string_view args, bool binary);
  Reply continue_at(std::string_view address);
  Reply continue_with_signal(std::string_view);
  Reply step_at(std::string_view address);
  Reply step_with_signal(std::string_view);
  Reply insert_point(std::string_view args);
  Reply remove_point(std::string_view args);
  Reply point(std::string_view args, bool insert);
  Reply one_thread(std::string_view);
  Reply detach(std::string_view);
  Reply kill(std::string_view);
  Reply supported(std::string_view);
  Reply start_no_ack(std::string_view);
  Reply target_description(std::string_view range);
  Reply memory_map(std::string_view range);
  Reply unknown_annex(std::string_view);
  Reply monitor(std::string_view hex);
  Reply attached(std::string_view);
  Reply current_thread(std::string_view);
  Reply first_threads(std::string_view);
  Reply more_threads(std::string_view);
  Reply vcont_actions(std::string_view);
  Reply vcont(std::string_view args);
  Reply flash_erase(std::string_view args);
  Reply flash_write(std::string_view args);
  Reply flash_done(std::string_view);
  Reply document_part(std::string_view document, std::string_view range);
  Reply resume(std::string_view address, Action action);
  std::string stop_reply() const;
  // Halts a free-running board (as the core's debug request does) and says where.
  std::string halt_here();

  static const Row kPackets[];

  RunOutcome run_board(SimTime limit, std::uint64_t steps = 0) {
    return runner_ ? runner_(limit, steps) : machine_.run_debug(limit, steps);
  }

  Machine& machine_;
  Runner runner_;
  std::string memory_map_;  // the qXfer memory-map document, made from the machine's memory map
  std::string target_xml_;  // the qXfer target description, made from the register table
  std::string last_stop_ = "S05";
  bool free_running_ = false;
};

}  // namespace corvane::sim
