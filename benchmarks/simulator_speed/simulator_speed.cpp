// simulator_speed [IMAGE] [SECONDS] [IDLE_SECONDS]: runs the firmware image on the simulated board and prints
// how many simulated seconds pass per wall-clock second (and per second of CPU time, the steadier figure on a
// shared machine), for these workloads:
//   idle listen loop:  (IDLE_SECONDS, default 600) a chip that answers every read with 0x11
//   (STATUS/FIFO_STATUS: RX FIFO
//                      empty), so the firmware prints an idle line and waits in Delay_ms;
//   console stream:    no chip, MISO high, so the firmware prints report lines back to back;
//   busy receiver:     the whole corvane-sim program with the real radio model and one transmitter
//                      on pipe 1 sending a 32-byte packet every 10 ms, stdout to a file: every
//                      packet is a report line, as end-to-end tests, fuzz replays and soak runs load
//                      the simulator;
//   start-up:          the whole corvane-sim program for 1 ms of simulated time, the median of
//                      several runs: what every test run and every sweep point pays before the
//                      first instruction.
// Goals: the idle loop at least 5000x, the busy receiver at least 150x, start-up at most 25 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

#include "timed_process.hpp"

namespace {

using namespace corvane::sim;
namespace fs = std::filesystem;

// A chip whose registers all read 0x11: FIFO_STATUS says RX FIFO empty on every poll.
class EmptyFifoChip final : public SpiDevice {
 public:
  void chip_select(bool) override {}
  std::uint8_t exchange(std::uint8_t) override { return 0x11; }
};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void measure(const char* name, const std::string& image, SpiDevice& device, double seconds, double goal) {
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(image);
  board.fit_spi_device(&device);
  const double cpu_start = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome outcome = machine.run_for(static_cast<SimTime>(seconds * static_cast<double>(kSecond)));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_start;
  if (outcome == RunOutcome::fault) {
    std::printf("%-18s %s\n", name, machine.fault_line().c_str());
    return;
  }
  const double simulated = to_seconds(machine.now());
  std::printf(
      "%-18s %6.2f s simulated in %7.3f s wall: %8.1fx real time (%8.1fx per CPU second; goal %gx), %9.0f "
      "instructions/s, %zu console bytes\n",
      name, simulated, wall, simulated / wall, simulated / cpu, goal,
      static_cast<double>(machine.instructions()) / wall, static_cast<std::size_t>(board.console_bytes()));
}

using corvane::bench::ProcessRun;
using corvane::bench::run_process;

constexpr const char* kBusyAir = R"([[transmitter]]
name = "busy"
start = "100ms"
channel = 60
data_rate = "250kbps"
address = "C2C2C2C2C2"
pattern = "counter"
length = 32
count = 1000000
interval = "10ms"
)";

void measure_busy_receiver(const std::string& image, const fs::path& scratch, double seconds) {
  const fs::path air = scratch / "busy.toml", out = scratch / "busy.out", err = scratch / "busy.err";
  std::ofstream(air) << kBusyAir;
  const std::string duration = std::to_string(static_cast<long long>(seconds * 1000)) + "ms";
  const ProcessRun run = run_process({CORVANE_SIM, image, "--scenario", air, "--for", duration}, out, err);
  if (run.status != 0) {
    std::printf("%-18s corvane-sim exit %d; see %s\n", "busy receiver", run.status, err.c_str());
    return;
  }
  std::printf(
      "%-18s %6.2f s simulated in %7.3f s wall: %8.1fx real time (%8.1fx per CPU second; goal 150x), %ju "
      "console bytes to a file\n",
      "busy receiver", seconds, run.wall, seconds / run.wall, seconds / run.cpu,
      static_cast<std::uintmax_t>(fs::file_size(out)));
}

void measure_start_up(const std::string& image, const fs::path& scratch) {
  constexpr int kRuns = 15;
  std::vector<double> wall, cpu;
  for (int i = 0; i < kRuns; ++i) {
    const ProcessRun run =
        run_process({CORVANE_SIM, image, "--for", "1ms"}, scratch / "start.out", scratch / "start.err");
    if (run.status != 0) {
      std::printf("%-18s corvane-sim exit %d\n", "start-up", run.status);
      return;
    }
    wall.push_back(run.wall);
    cpu.push_back(run.cpu);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("%-18s %7.1f ms wall, %7.1f ms CPU (medians of %d runs of --for 1ms; goal 25 ms)\n", "start-up",
              1e3 * wall[kRuns / 2], 1e3 * cpu[kRuns / 2], kRuns);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : CORVANE_IMAGE;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  // The idle loop needs a long run for its ratio to mean anything: a second of it takes well under
  // a millisecond.
  const double idle_seconds = argc > 3 ? std::atof(argv[3]) : 600.0;
  const fs::path scratch = fs::temp_directory_path() / ("simulator_speed-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  int status = 0;
  try {
    EmptyFifoChip empty;
    measure("idle listen loop", image, empty, idle_seconds, 5000);
    AbsentSpiDevice absent(true);
    measure("console stream", image, absent, seconds, 10);
    measure_busy_receiver(image, scratch, seconds);
    measure_start_up(image, scratch);
  } catch (const ImageError& error) {
    std::fprintf(stderr, "simulator_speed: %s\n", error.what());
    status = 1;
  }
  fs::remove_all(scratch);
  return status;
}
