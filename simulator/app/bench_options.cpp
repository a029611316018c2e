#include "bench_options.hpp"

#include <filesystem>
#include <system_error>

#include "corvane/sim/duration.hpp"

namespace corvane::app {

void add_bench_options(CLI::App& cli, BenchOptions& options) {
  auto* vcd = cli.add_option("--vcd", options.vcd,
                             "write the board's wires (CSN, SCK, MOSI, MISO, CE, IRQ, USART2 TX and RX) as "
                             "a VCD file for PulseView, sigrok-cli or GTKWave")
                  ->type_name("FILE");
  cli.add_option("--vcd-from", options.vcd_from_text, "start the VCD at this simulated time (e.g. 10s)")
      ->type_name("TIME")
      ->needs(vcd);
  cli.add_flag("--realtime", options.realtime,
               "pace simulated time to the wall clock (never faster), as a person watching the board sees it");
}

std::string check_bench_options(BenchOptions& options, const std::vector<std::string>& inputs) {
  if (!options.vcd_from_text.empty()) {
    const auto from = sim::parse_duration(options.vcd_from_text);
    if (!from) return "--vcd-from: '" + options.vcd_from_text + "' is not a time (examples: 10s, 250ms)";
    options.vcd_from = *from;
  }
  if (options.vcd) {
    for (const std::string& input : inputs) {
      std::error_code error;
      if (std::filesystem::equivalent(*options.vcd, input, error)) {
        return "--vcd: " + *options.vcd + " is an input of this run (" + input + "); not overwriting it";
      }
    }
  }
  return {};
}

}  // namespace corvane::app
