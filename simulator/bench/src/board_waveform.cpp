#include "corvane/sim/bench/board_waveform.hpp"

#include <algorithm>

namespace corvane::sim {
namespace {

constexpr unsigned kUartFrameBits = 10;  // start, 8 data bits, stop (8N1)
// Above this many waiting edges, recording writes out the settled ones at once.
constexpr std::size_t kPendingLimit = 1 << 14;

}  // namespace

BoardWaveform::BoardWaveform(Machine& machine, const std::string& path, SimTime from) : machine_(machine) {
  Stm32l476Peripherals& board = machine.peripherals();
  GpioPort& port_a = board.gpio('A');
  GpioPort& port_b = board.gpio('B');
  std::vector<VcdFile::Wire> wires(wire_count);
  wires[csn] = {"CSN", port_a.pin_level(Stm32l476Peripherals::kCsnPin)};
  wires[sck] = {"SCK", false};  // mode 0: the clock idles low
  wires[mosi] = {"MOSI", false};
  wires[miso] = {"MISO", false};
  wires[ce] = {"CE", port_a.pin_level(Stm32l476Peripherals::kCePin)};
  wires[irq] = {"IRQ", port_b.pin_level(Stm32l476Peripherals::kIrqPin)};
  wires[usart_tx] = {"USART2_TX", true};  // an idle UART line is high
  wires[usart_rx] = {"USART2_RX", true};
  file_ = std::make_unique<VcdFile>(path, std::move(wires), from);

  Scheduler& scheduler = machine.scheduler();
  port_a.add_listener([this, &scheduler](unsigned pin, bool level) {
    if (pin == Stm32l476Peripherals::kCsnPin) record(scheduler.now(), csn, level);
    if (pin == Stm32l476Peripherals::kCePin) record(scheduler.now(), ce, level);
  });
  port_b.add_listener([this, &scheduler](unsigned pin, bool level) {
    if (pin == Stm32l476Peripherals::kIrqPin) record(scheduler.now(), irq, level);
  });
  board.spi1().on_frame([this](SimTime start, SimTime end, std::uint8_t out, std::uint8_t in) {
    // Bit i (most significant first) is put out at the start of its period; SCK rises at its
    // middle, where both sides sample, and falls at its end.
    const SimTime bit = (end - start) / 8;
    for (unsigned i = 0; i < 8; ++i) {
      const SimTime at = start + i * bit;
      record(at, mosi, ((out >> (7 - i)) & 1u) != 0);
      record(at, miso, ((in >> (7 - i)) & 1u) != 0);
      record(at + bit / 2, sck, true);
      record(at + bit, sck, false);
    }
  });
  board.usart2().on_tx_frame(
      [this](SimTime start, SimTime end, std::uint8_t byte) { record_uart(usart_tx, start, end, byte); });
  board.usart2().on_rx_frame(
      [this](SimTime start, SimTime end, std::uint8_t byte) { record_uart(usart_rx, start, end, byte); });
}

void BoardWaveform::record_uart(Wire wire, SimTime start, SimTime end, std::uint8_t byte) {
  // Each edge from the frame's own start, so the bit time's rounding never adds up.
  const SimTime span = end - start;
  record(start, wire, false);  // start bit
  for (unsigned i = 0; i < 8; ++i)
    record(start + (i + 1) * span / kUartFrameBits, wire, ((byte >> i) & 1u) != 0);
  record(start + 9 * span / kUartFrameBits, wire, true);  // stop bit, then idle
}

void BoardWaveform::record(SimTime time, Wire wire, bool level) {
  pending_.push(Edge{time, order_++, wire, level});
  if (pending_.size() > kPendingLimit) write_settled();
}

SimTime BoardWaveform::settled() const {
  // A frame still on the wire reports edges from its start on; everything else is recorded as it
  // happens, or ahead of time (the RX wire).
  SimTime limit = machine_.now();
  if (const auto spi = machine_.peripherals().spi1().frame_started()) limit = std::min(limit, *spi);
  if (const auto tx = machine_.peripherals().usart2().tx_frame_started()) limit = std::min(limit, *tx);
  return limit;
}

void BoardWaveform::write_settled() {
  const SimTime limit = settled();
  while (!pending_.empty() && pending_.top().time < limit) {
    const Edge edge = pending_.top();
    pending_.pop();
    file_->change(edge.time, edge.wire, edge.level);
  }
}

void BoardWaveform::flush() {
  write_settled();
  file_->flush();
}

bool BoardWaveform::close(std::string& error) {
  // Frames still on the wire are cut where the run ends.
  const SimTime end = machine_.now();
  while (!pending_.empty() && pending_.top().time <= end) {
    file_->change(pending_.top().time, pending_.top().wire, pending_.top().level);
    pending_.pop();
  }
  return file_->close(end, error);
}

}  // namespace corvane::sim
