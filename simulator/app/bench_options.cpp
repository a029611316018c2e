#include "bench_options.hpp"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <system_error>

#include "corvane/sim/duration.hpp"

namespace corvane::app {

namespace {

std::optional<std::uint16_t> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long value = std::stoul(text);
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// "sensor1=3334": the node a --gdb or --vcd value names before '=', and the rest. A node's name
// holds only letters, digits, '_', '-' and '.', so a path with a '/' before its '=' names none.
void split_node(std::string& text, std::string& node) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return;
  const std::string name = text.substr(0, equals);
  if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.") !=
      std::string::npos)
    return;
  node = name;
  text.erase(0, equals + 1);
}

}  // namespace

void add_bench_options(CLI::App& cli, BenchOptions& options) {
  auto* vcd = cli.add_option("--vcd", options.vcd,
                             "write the board's wires (CSN, SCK, MOSI, MISO, CE, IRQ, USART2 TX and RX) as "
                             "a VCD file for PulseView, sigrok-cli or GTKWave; NODE=FILE: a scenario node's")
                  ->type_name("[NODE=]FILE");
  cli.add_option("--vcd-from", options.vcd_from_text, "start the VCD at this simulated time (e.g. 10s)")
      ->type_name("TIME")
      ->needs(vcd);
  cli.add_flag(
      "--realtime", options.realtime,
      "pace simulated time to the wall clock (never faster), as a person watching the board sees it");
  auto* pty =
      cli.add_flag("--pty", options.pty,
                   "put the console on a pseudo-terminal (its path goes to stderr) for picocom or screen");
  cli.add_option("--pty-link", options.pty_link, "make a symbolic link to the pseudo-terminal at PATH")
      ->type_name("PATH")
      ->needs(pty);
  cli.add_option("--console-tcp", options.console_tcp,
                 "serve the console on 127.0.0.1:PORT (0: a free port) for nc or a socket monitor")
      ->type_name("PORT");
  cli.add_flag("--console-wait", options.console_wait,
               "start the board only once a terminal has opened the --pty or connected to --console-tcp, "
               "so it sees the first line");
  auto* gdb = cli.add_option("--gdb", options.gdb_text,
                             "start halted and serve GDB on 127.0.0.1:PORT (default 3333, 0: a free port); "
                             "without IMAGE the flash is erased and GDB's load programs it; NODE=PORT: "
                             "debug a scenario node (every board halts with it)")
                  ->type_name("[NODE=][PORT]")
                  ->expected(0, 1);
  options.gdb_option = gdb;
  cli.add_flag("--gdb-reconnect", options.gdb_reconnect,
               "when the GDB client leaves, wait for the next one instead of ending")
      ->needs(gdb);
  add_view_options(cli, options.views);
}

std::string check_bench_options(BenchOptions& options, const std::vector<std::string>& inputs) {
  if (!options.vcd_from_text.empty()) {
    const auto from = sim::parse_duration(options.vcd_from_text);
    if (!from) return "--vcd-from: '" + options.vcd_from_text + "' is not a time (examples: 10s, 250ms)";
    options.vcd_from = *from;
  }
  if (options.vcd) split_node(*options.vcd, options.vcd_node);
  if (options.gdb_option != nullptr && options.gdb_option->count() > 0) {
    split_node(options.gdb_text, options.gdb_node);
    if (options.gdb_text.empty()) {
      options.gdb = kDefaultGdbPort;
    } else {
      const auto port = parse_port(options.gdb_text);
      if (!port) {
        std::string message = "--gdb: '" + options.gdb_text + "' is not a port number (0 to 65535)";
        // `--gdb IMAGE` takes the image for the optional port.
        if (options.gdb_text.ends_with(".elf") || std::filesystem::is_regular_file(options.gdb_text))
          message += "; to debug that image, name it first: corvane-sim " + options.gdb_text + " --gdb";
        return message;
      }
      options.gdb = *port;
    }
  }
  if (std::string problem = check_view_options(options.views, inputs); !problem.empty()) return problem;
  if (options.console_wait && !options.pty && !options.console_tcp)
    return "--console-wait: there is no terminal to wait for; give --pty or --console-tcp";
  const std::pair<const char*, std::string> outputs[] = {{"--vcd", options.vcd.value_or("")},
                                                         {"--pty-link", options.pty_link}};
  for (const auto& [option, path] : outputs) {
    if (path.empty()) continue;
    for (const std::string& input : inputs) {
      std::error_code error;
      if (!input.empty() && std::filesystem::equivalent(path, input, error)) {
        return std::string(option) + ": " + path + " is an input of this run (" + input +
               "); not overwriting it";
      }
    }
  }
  return {};
}

}  // namespace corvane::app
