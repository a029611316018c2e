#include "corvane/sim/bench/vcd_file.hpp"

#include <cerrno>
#include <cstring>

namespace corvane::sim {
namespace {

// Identifier codes: one printable character per wire from '!' on, as VCD writers usually do.
char code(std::size_t wire) { return static_cast<char>('!' + wire); }

std::int64_t nanoseconds(SimTime time) {
  return static_cast<std::int64_t>((time + kNanosecond / 2) / kNanosecond);
}

}  // namespace

VcdFile::VcdFile(const std::string& path, std::vector<Wire> wires, SimTime from)
    : path_(path), wires_(std::move(wires)), from_(from) {
  if (wires_.size() > 90) throw std::logic_error("VcdFile: too many wires");
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) throw VcdError(path + ": cannot write: " + std::strerror(errno));
  for (const Wire& wire : wires_) level_.push_back(wire.initial);
}

VcdFile::~VcdFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void VcdFile::write_header(SimTime at) {
  header_written_ = true;
  std::fputs("$comment corvane-sim: the simulated board's wires $end\n$timescale 1ns $end\n", file_);
  std::fputs("$scope module board $end\n", file_);
  for (std::size_t i = 0; i < wires_.size(); ++i)
    std::fprintf(file_, "$var wire 1 %c %s $end\n", code(i), wires_[i].name.c_str());
  std::fputs("$upscope $end\n$enddefinitions $end\n", file_);
  stamp(at);
  std::fputs("$dumpvars\n", file_);
  for (std::size_t i = 0; i < wires_.size(); ++i)
    std::fprintf(file_, "%c%c\n", level_[i] ? '1' : '0', code(i));
  std::fputs("$end\n", file_);
}

void VcdFile::stamp(SimTime time) {
  const std::int64_t ns = nanoseconds(time);
  if (ns == last_stamp_) return;
  last_stamp_ = ns;
  std::fprintf(file_, "#%lld\n", static_cast<long long>(ns));
}

void VcdFile::change(SimTime time, std::size_t wire, bool level) {
  if (file_ == nullptr || wire >= wires_.size() || level_[wire] == level) return;
  if (time < from_) {
    level_[wire] = level;
    return;
  }
  if (!header_written_) write_header(from_);
  level_[wire] = level;
  stamp(time);
  std::fprintf(file_, "%c%c\n", level ? '1' : '0', code(wire));
}

void VcdFile::flush() {
  if (file_ != nullptr) std::fflush(file_);
}

bool VcdFile::close(SimTime end, std::string& error) {
  if (file_ == nullptr) return true;
  if (!header_written_) write_header(std::min(from_, end));
  if (end >= from_) stamp(end);
  const bool written = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    error = path_ + ": write failed";
    return false;
  }
  return true;
}

}  // namespace corvane::sim
