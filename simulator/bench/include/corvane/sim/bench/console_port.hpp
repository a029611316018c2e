// Where the board's console (USART2) reaches the outside besides stdout: a pseudo-terminal for
// picocom or screen, or TCP connections for nc or a socket monitor. Output is queued and written
// without blocking the simulation; input is what the terminal typed, for the USART2 receiver.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane::sim {

class ConsolePortError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ConsolePort {
 public:
  virtual ~ConsolePort() = default;
  // Queues a byte the board sent.
  virtual void put(std::uint8_t byte) = 0;
  // Writes what it can of the queue and appends what the terminal sent to `input`.
  virtual void exchange(std::string& input) = 0;
  // At the end of the run: waits at most `limit` for the terminal to take what is left.
  virtual void drain(std::chrono::milliseconds limit) = 0;
  // True once a terminal is attached (a client connected, the pseudo-terminal opened); does not
  // wait. For a run that starts the board only when someone is watching (--console-wait).
  virtual bool terminal_attached() = 0;
};

}  // namespace corvane::sim
