// Measures, in simulated time, how fast the firmware turns a received payload into console output:
//   1. reset -> the bring-up line "The transceiver nRF24L01 is on-line." fully sent by the firmware
//      (UART_SendStr returns: USART2 has taken its last byte; goal: at most 5.25 ms), and the same line
//      fully on the wire (its last stop bit ends);
//   2. the listen loop's poll that finds the RX FIFO not empty -> the first byte of the report line
//      starting on the USART2 TX wire (goal: at most 80 us);
//   3. during a burst that keeps the FIFO busy: the idle wire time between the end of one report
//      line and the start of the next (goal: under 50 us);
// and the simulator's own speed on the demo scenario (simulated seconds per wall-clock second).
#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <string>
#include <vector>

#include "air_transmitter.hpp"
#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

namespace {

using namespace corvane::sim;
using namespace corvane::sim::radio;

// Sits between SPI1 and the chip and notes when a FIFO_STATUS read shows the RX FIFO not empty.
class PollWatcher final : public SpiDevice {
 public:
  PollWatcher(SpiDevice& chip, const Scheduler& scheduler) : chip_(chip), scheduler_(scheduler) {}
  void chip_select(bool selected) override {
    index_ = 0;
    chip_.chip_select(selected);
  }
  std::uint8_t exchange(std::uint8_t mosi) override {
    const std::uint8_t miso = chip_.exchange(mosi);
    if (index_ == 0) command_ = mosi;
    if (index_ == 1 && command_ == reg::FIFO_STATUS && (miso & bits::FIFO_STATUS_RX_EMPTY) == 0) {
      found_data_.push_back(scheduler_.now());
    }
    ++index_;
    return miso;
  }
  const std::vector<SimTime>& found_data() const { return found_data_; }

 private:
  SpiDevice& chip_;
  const Scheduler& scheduler_;
  unsigned index_ = 0;
  std::uint8_t command_ = 0;
  std::vector<SimTime> found_data_;
};

struct Line {
  SimTime first_start = 0;        // the first frame of the line starts on the wire
  SimTime second_last_start = 0;  // the second-last frame starts: TXE rises and the port takes the last byte
  SimTime last_start = 0;         // the last frame starts
  SimTime last_end = 0;           // the last frame ('\n') ends
  std::string text;
};

// Console lines with the wire times of their first and last frames.
class LineRecorder {
 public:
  void frame(SimTime start, SimTime end, std::uint8_t byte) {
    if (current_.text.empty()) current_.first_start = start;
    current_.second_last_start = current_.last_start;
    current_.last_start = start;
    current_.text.push_back(static_cast<char>(byte));
    if (byte == '\n') {
      current_.last_end = end;
      lines_.push_back(current_);
      current_ = Line{};
    }
  }
  const std::vector<Line>& lines() const { return lines_; }

 private:
  Line current_;
  std::vector<Line> lines_;
};

TransmitterConfig transmitter(const std::string& name, std::uint64_t address, SimTime start, unsigned count,
                              SimTime interval) {
  TransmitterConfig config = corvane::test_support::firmware_air_transmitter(name, address, start);
  config.count = count;
  config.interval = interval;
  config.retransmit_count = 15;
  return config;
}

double us(SimTime t) { return static_cast<double>(t) / static_cast<double>(kMicrosecond); }

void print_stats(const char* what, std::vector<SimTime> values, const char* goal) {
  if (values.empty()) {
    std::printf("%-58s no samples\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  SimTime sum = 0;
  for (SimTime v : values) sum += v;
  std::printf("%-58s min %9.3f us  mean %9.3f us  max %9.3f us  (%zu samples)  %s\n", what,
              us(values.front()), us(sum / values.size()), us(values.back()), values.size(), goal);
}

bool is_report(const Line& line) { return line.text.rfind("Message", 0) == 0; }

int latency(const char* image) {
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(image);
  BoardRadio& radio = board.fit_radio();
  PollWatcher watcher(radio.chip(), machine.scheduler());
  board.fit_spi_device(&watcher);  // in front of the chip, which it passes every byte on to
  LineRecorder recorder;
  board.console_usart().on_tx_frame(
      [&](SimTime start, SimTime end, std::uint8_t byte) { recorder.frame(start, end, byte); });

  // Single packets that wait in the FIFO for the loop's next poll, then a long burst that keeps the
  // FIFO from running dry while the loop prints: one packet every 5 ms against ~10 ms per line.
  radio.air().add_transmitter(transmitter("single", 0xC2C2C2C2C3, 100 * kMillisecond, 4, 600 * kMillisecond));
  radio.air().add_transmitter(transmitter("burst", 0xC2C2C2C2C4, 2600 * kMillisecond, 60, 5 * kMillisecond));
  const RunOutcome outcome = machine.run_for(4 * kSecond);
  if (outcome == RunOutcome::fault) {
    std::fprintf(stderr, "%s\n", machine.fault_line().c_str());
    return 2;
  }

  const std::vector<Line>& lines = recorder.lines();
  if (lines.empty() || lines.front().text != "The transceiver nRF24L01 is on-line.\r\n") {
    std::fprintf(stderr, "no on-line line\n");
    return 1;
  }
  // The firmware writes the line's last byte into TDR as soon as TXE rises, that is when the port moves
  // the second-last byte into its shifter and starts that frame; UART_SendStr returns right after, a
  // few instructions (well under 0.1 us at 80 MHz) later.
  std::printf("reset -> on-line line sent (last byte taken by USART2):    %9.3f us  (goal <= 5250 us)\n",
              us(lines.front().second_last_start));
  std::printf("reset -> on-line line fully on the wire (last stop bit):   %9.3f us\n",
              us(lines.front().last_end));

  // Poll that found data -> the first byte of the next report line on the wire. Split by whether the
  // console wire was idle at the poll (a wake-up from the idle wait) or still sending the previous
  // line's last two bytes (back-to-back lines in a burst), where the first byte also waits for them.
  std::vector<SimTime> poll_wire_idle;
  std::vector<SimTime> poll_wire_busy;
  for (const SimTime poll : watcher.found_data()) {
    const auto next = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
      return is_report(line) && line.first_start >= poll;
    });
    if (next == lines.end()) continue;
    const bool wire_busy = next != lines.begin() && std::prev(next)->last_end > poll;
    (wire_busy ? poll_wire_busy : poll_wire_idle).push_back(next->first_start - poll);
  }
  print_stats("poll finds the FIFO not empty -> first byte, wire idle:", poll_wire_idle, "(goal <= 80 us)");
  print_stats("the same while the previous line is still on the wire:", poll_wire_busy, "(goal <= 100 us)");

  std::vector<SimTime> gaps;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (is_report(lines[i - 1]) && is_report(lines[i]))
      gaps.push_back(lines[i].first_start - lines[i - 1].last_end);
  }
  print_stats("burst: end of one report line -> start of the next:", gaps, "(goal < 50 us)");

  std::vector<SimTime> line_times;
  for (const Line& line : lines) {
    if (is_report(line)) line_times.push_back(line.last_end - line.first_start);
  }
  print_stats("one report line on the wire (115 bytes):", line_times, "");
  for (const auto& t : radio.air().transmitters()) {
    std::printf("transmitter %-8s sent %u, acknowledged %u, retransmissions %u, lost %u\n",
                t->config().name.c_str(), t->stats().sent, t->stats().acknowledged,
                t->stats().retransmissions, t->stats().lost);
  }
  return 0;
}

int speed(const char* image, const char* scenario_file) {
  const Scenario scenario = load_scenario(scenario_file);
  constexpr SimTime kRun = 3 * kSecond;
  std::vector<double> rates;
  for (int round = 0; round < 5; ++round) {
    Board board{kCorvaneBoard};
    Machine& machine = board.machine();
    machine.load(image);
    board.fit_radio().add_transmitters(scenario);
    const auto begin = std::chrono::steady_clock::now();
    machine.run_for(kRun);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - begin;
    rates.push_back(to_seconds(kRun) / wall.count());
    if (round == 0) {
      std::printf("demo scenario, 3 s simulated: %llu instructions, %zu console bytes\n",
                  static_cast<unsigned long long>(machine.instructions()),
                  static_cast<std::size_t>(board.console_bytes()));
    }
  }
  std::sort(rates.begin(), rates.end());
  std::printf(
      "simulator speed on the demo scenario: median %.1f simulated s per wall s (min %.1f, max %.1f, 5 "
      "runs)\n",
      rates[rates.size() / 2], rates.front(), rates.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* image = argc > 1 ? argv[1] : CORVANE_IMAGE;
  const char* scenario = argc > 2 ? argv[2] : CORVANE_DEMO_SCENARIO;
  const int status = latency(image);
  if (status != 0) return status;
  return speed(image, scenario);
}
