// simulator_speed [IMAGE] [SECONDS]: runs the firmware image on the simulated board and prints how
// many simulated seconds pass per wall-clock second, for two workloads:
//   idle listen loop:  a chip that answers every read with 0x11 (STATUS/FIFO_STATUS: RX FIFO
//                      empty), so the firmware prints an idle line and waits in Delay_ms;
//   console stream:    no chip, MISO high, so the firmware prints report lines back to back.
// Goals: at least 100x for the idle loop and 10x for the console stream.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

namespace {

using namespace corvane::sim;

// A chip whose registers all read 0x11: FIFO_STATUS says RX FIFO empty on every poll.
class EmptyFifoChip final : public SpiDevice {
 public:
  void chip_select(bool) override {}
  std::uint8_t exchange(std::uint8_t) override { return 0x11; }
};

void measure(const char* name, const std::string& image, SpiDevice& device, double seconds, double goal) {
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(image);
  board.fit_spi_device(&device);
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome outcome = machine.run_for(static_cast<SimTime>(seconds * static_cast<double>(kSecond)));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (outcome == RunOutcome::fault) {
    std::printf("%-18s %s\n", name, machine.fault_line().c_str());
    return;
  }
  const double simulated = to_seconds(machine.now());
  std::printf(
      "%-18s %6.2f s simulated in %7.3f s wall: %8.1fx real time (goal %gx), %9.0f instructions/s, %zu "
      "console bytes\n",
      name, simulated, wall, simulated / wall, goal, static_cast<double>(machine.instructions()) / wall,
      static_cast<std::size_t>(board.console_bytes()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : CORVANE_IMAGE;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  try {
    EmptyFifoChip empty;
    measure("idle listen loop", image, empty, seconds, 100);
    AbsentSpiDevice absent(true);
    measure("console stream", image, absent, seconds, 10);
  } catch (const ImageError& error) {
    std::fprintf(stderr, "simulator_speed: %s\n", error.what());
    return 1;
  }
  return 0;
}
