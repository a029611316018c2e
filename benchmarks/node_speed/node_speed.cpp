// node_speed [SECONDS] [RECEIVER_IMAGE] [SENSOR_IMAGE]: runs the whole corvane-sim program with
// several boards on one air and prints how many simulated seconds pass per wall-clock second (and
// per second of CPU time, the steadier figure on a shared machine):
//   two idle boards:   the receiver image twice, nothing on the air (SECONDS x 10, default 600 s);
//   sensor nodes:      the receiver and three sensor nodes at 2, 5 and 10 m, each sending a reading
//                      every 100 ms (SECONDS, default 60 s).
// Goals: two idle boards at least 500x, the receiver with three sensor nodes at least 50x.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "timed_process.hpp"

namespace {

namespace fs = std::filesystem;

using corvane::bench::ProcessRun;
using corvane::bench::run_process;

std::string node(const std::string& name, const std::string& image, int distance) {
  return "[[node]]\nname = \"" + name + "\"\nimage = \"" + image +
         "\"\ndistance = " + std::to_string(distance) + "\n\n";
}

void measure(const char* name, const std::string& scenario, const std::string& receiver, double seconds,
             double goal, const fs::path& scratch) {
  const fs::path file = scratch / "nodes.toml", out = scratch / "nodes.out", err = scratch / "nodes.err";
  std::ofstream(file) << scenario;
  const std::string duration = std::to_string(static_cast<long long>(seconds * 1000)) + "ms";
  const ProcessRun run =
      run_process({CORVANE_SIM, receiver, "--scenario", file, "--for", duration}, out, err);
  if (run.status != 0) {
    std::printf("%-16s corvane-sim exit %d; see %s\n", name, run.status, err.c_str());
    return;
  }
  std::printf(
      "%-16s %7.1f s simulated in %7.3f s wall: %8.1fx real time (%8.1fx per CPU second; goal %gx), "
      "%ju console bytes\n",
      name, seconds, run.wall, seconds / run.wall, seconds / run.cpu, goal,
      static_cast<std::uintmax_t>(fs::file_size(out)));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::string receiver = argc > 2 ? argv[2] : CORVANE_IMAGE;
  const std::string sensor = argc > 3 ? argv[3] : CORVANE_SENSOR_IMAGE;
  const fs::path scratch = fs::temp_directory_path() / ("node_speed-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  // The two idle boards cost a round per wake-up of their delay loops: a long run for a steady ratio.
  measure("two idle boards", node("second", receiver, 1), receiver, 10 * seconds, 500, scratch);
  if (fs::exists(sensor)) {
    measure("sensor nodes",
            node("sensor1", sensor, 2) + node("sensor2", sensor, 5) + node("sensor3", sensor, 10), receiver,
            seconds, 50, scratch);
  } else {
    std::printf("%-16s no sensor node image at %s (the firmware preset builds it)\n", "sensor nodes",
                sensor.c_str());
  }
  fs::remove_all(scratch);
  return 0;
}
