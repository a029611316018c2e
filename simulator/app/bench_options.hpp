// The command-line options of the instruments beside the board (waveform file, console terminal,
// real-time pacing, GDB server), kept together so the program's other options stay short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/sim_time.hpp"
#include "view_options.hpp"

// CLI11 is included only where options are declared and parsed: its header costs seconds of compile
// time in every file that includes it.
namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace corvane::app {

struct BenchOptions {
  std::optional<std::string> vcd;  // --vcd [NODE=]FILE
  std::string vcd_node;            // the board whose wires it shows; empty: the receiver
  std::string vcd_from_text;       // --vcd-from TIME
  sim::SimTime vcd_from = 0;
  bool realtime = false;                     // --realtime: simulated time never runs ahead of the wall clock
  bool pty = false;                          // --pty: the console on a pseudo-terminal
  std::string pty_link;                      // --pty-link PATH: a symbolic link to it
  std::optional<std::uint16_t> console_tcp;  // --console-tcp PORT
  bool console_wait = false;                 // --console-wait: the board starts once a terminal is there
  std::optional<std::uint16_t> gdb;          // --gdb [NODE=][PORT]
  std::string gdb_node;                      // the board it debugs; empty: the receiver
  std::string gdb_text;
  CLI::Option* gdb_option = nullptr;
  bool gdb_reconnect = false;  // --gdb-reconnect: wait for the next client
  ViewOptions views;           // --pcap, --timeline
};

inline constexpr std::uint16_t kDefaultGdbPort = 3333;  // OpenOCD's

void add_bench_options(CLI::App& cli, BenchOptions& options);

// Checks what CLI11 cannot: durations, and that no output file is one of the run's inputs.
// Returns an error message, empty when all is well.
std::string check_bench_options(BenchOptions& options, const std::vector<std::string>& inputs);

}  // namespace corvane::app
