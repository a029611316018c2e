#include "corvane/sim/core/vcd_writer.hpp"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace corvane::sim {
namespace {

struct SignalInfo {
  const char* id;
  const char* name;
  unsigned width;
};

constexpr SignalInfo kSignals[] = {{"c", "CSN_PA4", 1},  {"e", "CE_PA8", 1}, {"i", "IRQ_PB0", 1},
                                   {"s", "SPI1_SCK", 1}, {"m", "MOSI", 8},   {"o", "MISO", 8},
                                   {"t", "USART2_TX", 1}};

constexpr unsigned kUsartFrameBits = 10;  // start, 8 data bits, stop (8N1)

void write_value(std::ostream& out, const SignalInfo& info, std::uint8_t value) {
  if (info.width == 1) {
    out << (value != 0 ? '1' : '0') << info.id << '\n';
  } else {
    out << 'b' << std::bitset<8>(value) << ' ' << info.id << '\n';
  }
}

}  // namespace

VcdWriter::VcdWriter(Machine& machine, std::string path) : path_(std::move(path)) {
  Stm32l476Peripherals& board = machine.peripherals();
  initial_[static_cast<int>(Signal::csn)] = board.gpio('A').pin_level(Stm32l476Peripherals::kCsnPin);
  initial_[static_cast<int>(Signal::ce)] = board.gpio('A').pin_level(Stm32l476Peripherals::kCePin);
  initial_[static_cast<int>(Signal::irq)] = board.gpio('B').pin_level(Stm32l476Peripherals::kIrqPin);
  initial_[static_cast<int>(Signal::usart_tx)] = 1;  // idle line is high

  Scheduler& scheduler = machine.scheduler();
  board.gpio('A').add_listener([this, &scheduler](unsigned pin, bool level) {
    if (pin == Stm32l476Peripherals::kCsnPin) record(scheduler.now(), Signal::csn, level);
    if (pin == Stm32l476Peripherals::kCePin) record(scheduler.now(), Signal::ce, level);
  });
  board.gpio('B').add_listener([this, &scheduler](unsigned pin, bool level) {
    if (pin == Stm32l476Peripherals::kIrqPin) record(scheduler.now(), Signal::irq, level);
  });
  board.spi1().on_frame([this](SimTime start, SimTime end, std::uint8_t mosi, std::uint8_t miso) {
    record(start, Signal::mosi, mosi);
    record(start, Signal::miso, miso);
    // Mode 0: the clock idles low; eight pulses, data sampled on the rising edges.
    const SimTime bit = (end - start) / 8;
    for (unsigned i = 0; i < 8; ++i) {
      record(start + i * bit + bit / 2, Signal::sck, 1);
      record(start + (i + 1) * bit, Signal::sck, 0);
    }
  });
  board.usart2().on_tx_frame([this](SimTime start, SimTime end, std::uint8_t byte) {
    const SimTime bit = (end - start) / kUsartFrameBits;
    record(start, Signal::usart_tx, 0);  // start bit
    for (unsigned i = 0; i < 8; ++i) record(start + (i + 1) * bit, Signal::usart_tx, (byte >> i) & 1u);
    record(start + 9 * bit, Signal::usart_tx, 1);  // stop bit, then idle
  });
}

bool VcdWriter::finish(SimTime end, std::string& error) {
  std::stable_sort(changes_.begin(), changes_.end(),
                   [](const Change& a, const Change& b) { return a.time < b.time; });
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = path_ + ": cannot write: " + std::strerror(errno);
    return false;
  }
  out << "$comment corvane-sim board wires $end\n$timescale 1ps $end\n$scope module board $end\n";
  for (const SignalInfo& info : kSignals) {
    out << "$var wire " << info.width << ' ' << info.id << ' ' << info.name << " $end\n";
  }
  out << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  std::uint8_t current[static_cast<int>(Signal::count)];
  for (int i = 0; i < static_cast<int>(Signal::count); ++i) {
    current[i] = initial_[i];
    write_value(out, kSignals[i], current[i]);
  }
  out << "$end\n";
  SimTime last = 0;
  for (const Change& change : changes_) {
    const int index = static_cast<int>(change.signal);
    if (change.time > end) break;
    if (current[index] == change.value) continue;
    current[index] = change.value;
    if (change.time != last) {
      out << '#' << change.time << '\n';
      last = change.time;
    }
    write_value(out, kSignals[index], change.value);
  }
  out << '#' << std::max(end, last) << '\n';
  out.flush();
  if (!out) {
    error = path_ + ": write failed";
    return false;
  }
  return true;
}

}  // namespace corvane::sim
