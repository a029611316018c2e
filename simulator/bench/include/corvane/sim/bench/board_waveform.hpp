// The board's wires as a logic analyzer clipped onto them would record them, streamed to a VCD:
// CSN, SCK, MOSI, MISO, CE, IRQ and the console's TX and RX ("USART2_TX"), one bit each, on the
// pins the board's description gives.
//
// The SPI and the console USART report a frame only when it ends, with its start and end times; this class
// turns each frame into the edges of its bits (SPI mode 0: data changes on the falling SCK edge,
// is sampled on the rising one, SCK at the frame's bit rate; UART: start bit, eight data bits
// least significant first, stop bit, at the frame's bit time). Edges wait in a queue until no
// frame that is still on the wire can produce an earlier one, then go to the file in time order.
#pragma once

#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "corvane/sim/bench/vcd_file.hpp"
#include "corvane/sim/board/board.hpp"

namespace corvane::sim {

class BoardWaveform {
 public:
  // Throws VcdError when `path` cannot be written. Records from `from` on (see VcdFile).
  BoardWaveform(Board& board, const std::string& path, SimTime from = 0);
  BoardWaveform(const BoardWaveform&) = delete;
  BoardWaveform& operator=(const BoardWaveform&) = delete;

  // Writes every edge that can no longer be preceded by another and flushes the file.
  void flush();
  // Writes what happened up to now and closes the file; false (and `error`) when a write failed.
  bool close(std::string& error);

  enum Wire : std::uint8_t { csn, sck, mosi, miso, ce, irq, usart_tx, usart_rx, wire_count };

 private:
  struct Edge {
    SimTime time;
    std::uint64_t order;  // ties keep the order of recording
    Wire wire;
    bool level;
    bool operator>(const Edge& other) const {
      return time != other.time ? time > other.time : order > other.order;
    }
  };
  void record(SimTime time, Wire wire, bool level);
  void record_uart(Wire wire, SimTime start, SimTime end, std::uint8_t byte);
  // Edges before this time are final.
  SimTime settled() const;
  void write_settled();

  Board& board_;
  std::unique_ptr<VcdFile> file_;
  std::priority_queue<Edge, std::vector<Edge>, std::greater<>> pending_;
  std::uint64_t order_ = 0;
};

}  // namespace corvane::sim
