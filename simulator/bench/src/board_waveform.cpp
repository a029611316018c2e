#include "corvane/sim/bench/board_waveform.hpp"

#include <algorithm>

namespace corvane::sim {
namespace {

constexpr unsigned kUartFrameBits = 10;  // start, 8 data bits, stop (8N1)
// Above this many waiting edges, recording writes out the settled ones at once.
constexpr std::size_t kPendingLimit = 1 << 14;

}  // namespace

BoardWaveform::BoardWaveform(Board& board, const std::string& path, SimTime from) : board_(board) {
  const BoardDescription& wiring = board.description();
  const std::string console(wiring.console_usart);
  std::vector<VcdFile::Wire> wires(wire_count);
  wires[csn] = {"CSN", board.pin_level(wiring.spi_csn)};
  wires[sck] = {"SCK", false};  // mode 0: the clock idles low
  wires[mosi] = {"MOSI", false};
  wires[miso] = {"MISO", false};
  wires[ce] = {"CE", board.pin_level(wiring.radio_ce)};
  wires[irq] = {"IRQ", board.pin_level(wiring.radio_irq)};
  wires[usart_tx] = {console + "_TX", true};  // an idle UART line is high
  wires[usart_rx] = {console + "_RX", true};
  file_ = std::make_unique<VcdFile>(path, std::move(wires), from);

  // Each pin's edges, from a listener on its port.
  Scheduler& scheduler = board.machine().scheduler();
  for (const auto& tap :
       {std::pair{wiring.spi_csn, csn}, std::pair{wiring.radio_ce, ce}, std::pair{wiring.radio_irq, irq}}) {
    const Pin pin = tap.first;
    const Wire wire = tap.second;
    board.port(pin).add_listener([this, &scheduler, pin, wire](unsigned number, bool level) {
      if (number == pin.number) record(scheduler.now(), wire, level);
    });
  }
  board.mcu().spi1().on_frame([this](SimTime start, SimTime end, std::uint8_t out, std::uint8_t in) {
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
  board.console_usart().on_tx_frame(
      [this](SimTime start, SimTime end, std::uint8_t byte) { record_uart(usart_tx, start, end, byte); });
  board.console_usart().on_rx_frame(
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
  SimTime limit = board_.machine().now();
  if (const auto spi = board_.mcu().spi1().frame_started()) limit = std::min(limit, *spi);
  if (const auto tx = board_.console_usart().tx_frame_started()) limit = std::min(limit, *tx);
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
  const SimTime end = board_.machine().now();
  while (!pending_.empty() && pending_.top().time <= end) {
    file_->change(pending_.top().time, pending_.top().wire, pending_.top().level);
    pending_.pop();
  }
  return file_->close(end, error);
}

}  // namespace corvane::sim
