// The console on a pseudo-terminal (--pty): the simulator holds the master side and prints the
// path of the slave side (/dev/pts/N), which a terminal program opens as it would the board's
// serial port. The slave is put in raw mode (no echo, no line editing, no newline translation),
// so the bytes arrive as the board sent them. The simulator keeps a slave descriptor of its own
// open for the whole run (while waiting for the first terminal it has none): a terminal that
// opens late or reopens the port never sees the other end vanish, and nothing is lost at the end, when
// drain() waits for the terminal to read the rest before the master is closed. With `link`, a symbolic link
// to the slave is made there (refused if something else is at that path) and removed at the end.
#pragma once

#include <string>

#include "corvane/sim/bench/console_port.hpp"

namespace corvane::sim {

class PtyConsole final : public ConsolePort {
 public:
  // Throws ConsolePortError when no pseudo-terminal can be had or the link cannot be made.
  explicit PtyConsole(std::string link = {});
  ~PtyConsole() override;
  PtyConsole(const PtyConsole&) = delete;
  PtyConsole& operator=(const PtyConsole&) = delete;

  const std::string& path() const { return path_; }
  void put(std::uint8_t byte) override { pending_.push_back(static_cast<char>(byte)); }
  void exchange(std::string& input) override;
  void drain(std::chrono::milliseconds limit) override;
  // The first call lets go of the simulator's own slave descriptor, so that the master side sees
  // a hang-up until a terminal opens the slave; once one has, the simulator's is open again.
  bool terminal_attached() override;

 private:
  int master_ = -1;
  int slave_ = -1;  // ours, kept open so the port never looks closed to the terminal
  std::string path_;
  std::string link_;
  std::string pending_;
  bool attached_ = false;
};

}  // namespace corvane::sim
