#include "named_console.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "corvane/sim/time_format.hpp"

namespace corvane::app {

std::unique_ptr<NamedConsole> NamedConsole::on_stdout(std::string label, bool timestamps) {
  return std::unique_ptr<NamedConsole>(new NamedConsole(stdout, false, std::move(label), timestamps));
}

std::unique_ptr<NamedConsole> NamedConsole::to_file(const std::string& path, bool timestamps) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  return std::unique_ptr<NamedConsole>(new NamedConsole(out, true, {}, timestamps));
}

NamedConsole::~NamedConsole() {
  if (owned_) std::fclose(out_);
}

bool NamedConsole::put(std::uint8_t byte, sim::SimTime when) {
  if (error_ != 0) return false;
  if (line_.empty()) line_start_ = when;
  line_.push_back(static_cast<char>(byte));
  return byte != '\n' || write_line();
}

bool NamedConsole::finish() {
  if (error_ != 0) return false;
  if (!line_.empty()) {
    line_.push_back('\n');
    write_line();
  }
  return error_ == 0;
}

bool NamedConsole::write_line() {
  std::string text = timestamps_ ? sim::time_stamp(line_start_) : std::string();
  text += label_;
  text += line_;
  line_.clear();
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0)
    error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

}  // namespace corvane::app
