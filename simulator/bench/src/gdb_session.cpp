#include "corvane/sim/bench/gdb_session.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "corvane/sim/bench/rsp_framing.hpp"
#include "gdb_target_xml.hpp"

namespace corvane::sim {

namespace {

// Simulated time per slice of a running board: the server looks at the client between slices.
constexpr SimTime kRunSlice = 5 * kMillisecond;
// A qXfer document goes in parts of at most this many bytes (escaped, they still fit a packet).
constexpr std::size_t kDocumentPart = (rsp::kMaxPacket - 16) / 2;

const std::string kError = "E01";        // malformed packet or bad argument
const std::string kMemoryError = "E14";  // EFAULT: memory that cannot be accessed

constexpr std::string_view kMonitorHelp =
    "monitor reset halt: reset the MCU and halt at the reset vector (also: monitor reset init)\n"
    "monitor reset run: reset the MCU and let it run (also: monitor reset)\n"
    "monitor halt: halt the MCU where it is\n";

unsigned register_bytes(CoreRegister r) { return core_register_info(r).bits / 8; }

std::string register_hex(std::uint64_t value, unsigned bytes) {
  std::uint8_t raw[8];
  for (unsigned i = 0; i < bytes; ++i) raw[i] = static_cast<std::uint8_t>(value >> (8 * i));  // target order
  return rsp::to_hex(raw, bytes);
}

std::uint64_t little_endian(const std::uint8_t* bytes, unsigned count) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < count; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

// "addr,length" with both in hexadecimal.
bool parse_range(std::string_view text, std::uint32_t& address, std::uint32_t& length) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const auto a = rsp::parse_number(text.substr(0, comma));
  const auto l = rsp::parse_number(text.substr(comma + 1));
  if (!a || !l || *a > 0xFFFFFFFFu || *l > 0xFFFFFFFFu) return false;
  address = static_cast<std::uint32_t>(*a);
  length = static_cast<std::uint32_t>(*l);
  return true;
}

}  // namespace

const GdbSession::Row GdbSession::kPackets[] = {
    {"?", false, &GdbSession::halt_reason},
    {"g", false, &GdbSession::read_registers},
    {"G", false, &GdbSession::write_registers},
    {"p", false, &GdbSession::read_register},
    {"P", false, &GdbSession::write_register},
    {"m", false, &GdbSession::read_memory},
    {"M", false, &GdbSession::write_memory_hex},
    {"X", false, &GdbSession::write_memory_binary},
    {"c", false, &GdbSession::continue_at},
    {"C", false, &GdbSession::continue_with_signal},
    {"s", false, &GdbSession::step_at},
    {"S", false, &GdbSession::step_with_signal},
    {"Z", false, &GdbSession::insert_point},
    {"z", false, &GdbSession::remove_point},
    {"H", false, &GdbSession::one_thread},
    {"T", false, &GdbSession::one_thread},
    {"D", false, &GdbSession::detach},
    {"k", false, &GdbSession::kill},
    {"vKill", false, &GdbSession::kill},
    {"qSupported", false, &GdbSession::supported},
    {"QStartNoAckMode", true, &GdbSession::start_no_ack},
    {"qXfer:features:read:target.xml:", false, &GdbSession::target_description},
    {"qXfer:features:read:", false, &GdbSession::unknown_annex},
    {"qXfer:memory-map:read::", false, &GdbSession::memory_map},
    {"qRcmd,", false, &GdbSession::monitor},
    {"qAttached", true, &GdbSession::attached},
    {"qC", true, &GdbSession::current_thread},
    {"qfThreadInfo", true, &GdbSession::first_threads},
    {"qsThreadInfo", true, &GdbSession::more_threads},
    {"vCont?", true, &GdbSession::vcont_actions},
    {"vCont;", false, &GdbSession::vcont},
    {"vFlashErase:", false, &GdbSession::flash_erase},
    {"vFlashWrite:", false, &GdbSession::flash_write},
    {"vFlashDone", true, &GdbSession::flash_done},
};

GdbSession::Reply GdbSession::handle(std::string_view packet) {
  const Row* best = nullptr;
  for (const Row& row : kPackets) {
    const bool matches = row.exact ? packet == row.prefix : packet.starts_with(row.prefix);
    if (matches && (best == nullptr || row.prefix.size() > best->prefix.size())) best = &row;
  }
  if (best == nullptr) return {};  // not supported
  return (this->*best->handler)(packet.substr(best->prefix.size()));
}

GdbSession::Reply GdbSession::halt_reason(std::string_view) { return {last_stop_}; }

GdbSession::Reply GdbSession::read_registers(std::string_view) {
  std::string text;
  for (const CoreRegisterInfo& info : core_registers())
    text += register_hex(machine_.core_register(info.id), info.bits / 8);
  return {text};
}

GdbSession::Reply GdbSession::write_registers(std::string_view hex) {
  const auto bytes = rsp::from_hex(hex);
  if (!bytes) return {kError};
  std::size_t at = 0;
  for (const CoreRegisterInfo& info : core_registers()) {
    if (at >= bytes->size()) break;
    const unsigned size = info.bits / 8;
    if (at + size > bytes->size()) return {kError};
    machine_.set_core_register(info.id, little_endian(bytes->data() + at, size));
    at += size;
  }
  return {"OK"};
}

GdbSession::Reply GdbSession::read_register(std::string_view args) {
  const auto number = rsp::parse_number(args);
  if (!number) return {kError};
  if (*number >= kCoreRegisterCount) return {kMemoryError};
  const auto r = static_cast<CoreRegister>(*number);
  return {register_hex(machine_.core_register(r), register_bytes(r))};
}

GdbSession::Reply GdbSession::write_register(std::string_view args) {
  const std::size_t equals = args.find('=');
  if (equals == std::string_view::npos) return {kError};
  const auto number = rsp::parse_number(args.substr(0, equals));
  const auto bytes = rsp::from_hex(args.substr(equals + 1));
  if (!number || !bytes || *number >= kCoreRegisterCount) return {kError};
  const auto r = static_cast<CoreRegister>(*number);
  if (bytes->size() != register_bytes(r)) return {kError};
  machine_.set_core_register(r, little_endian(bytes->data(), register_bytes(r)));
  return {"OK"};
}

GdbSession::Reply GdbSession::read_memory(std::string_view args) {
  std::uint32_t address = 0, length = 0;
  // GDB never asks for more than fits the PacketSize it was told; a longer request is malformed.
  if (!parse_range(args, address, length) || length > kMaxMemoryRead) return {kError};
  std::vector<std::uint8_t> bytes(length);
  if (!machine_.debug_read(address, bytes.data(), length)) {
    // The readable start of the range, as the protocol allows; nothing readable is an error.
    std::uint32_t readable = 0;
    while (readable < length && machine_.debug_read(address + readable, bytes.data() + readable, 1))
      ++readable;
    if (readable == 0) return {kMemoryError};
    bytes.resize(readable);
  }
  return {rsp::to_hex(bytes.data(), bytes.size())};
}

GdbSession::Reply GdbSession::write_memory_hex(std::string_view args) { return write_memory(args, false); }
GdbSession::Reply GdbSession::write_memory_binary(std::string_view args) { return write_memory(args, true); }

GdbSession::Reply GdbSession::write_memory(std::string_view args, bool binary) {
  const std::size_t colon = args.find(':');
  std::uint32_t address = 0, length = 0;
  if (colon == std::string_view::npos || !parse_range(args.substr(0, colon), address, length))
    return {kError};
  std::vector<std::uint8_t> bytes;
  if (binary) {
    const auto plain = rsp::unescape_binary(args.substr(colon + 1));
    if (!plain) return {kError};
    bytes.assign(plain->begin(), plain->end());
  } else {
    auto decoded = rsp::from_hex(args.substr(colon + 1));
    if (!decoded) return {kError};
    bytes = std::move(*decoded);
  }
  if (bytes.size() != length) return {kError};
  if (length == 0) return {"OK"};
  return {machine_.debug_write(address, bytes.data(), length) ? "OK" : kMemoryError};
}

GdbSession::Reply GdbSession::continue_at(std::string_view address) {
  return resume(address, Action::resume);
}
GdbSession::Reply GdbSession::continue_with_signal(std::string_view) { return resume({}, Action::resume); }
GdbSession::Reply GdbSession::step_at(std::string_view address) { return resume(address, Action::step); }
GdbSession::Reply GdbSession::step_with_signal(std::string_view) { return resume({}, Action::step); }

GdbSession::Reply GdbSession::resume(std::string_view address, Action action) {
  if (!address.empty()) {
    const auto at = rsp::parse_number(address);
    if (!at || *at > 0xFFFFFFFFu) return {kError};
    machine_.set_core_register(CoreRegister::pc, *at);
  }
  free_running_ = false;  // the run is GDB's now
  return {{}, action};
}

GdbSession::Reply GdbSession::insert_point(std::string_view args) { return point(args, true); }
GdbSession::Reply GdbSession::remove_point(std::string_view args) { return point(args, false); }

GdbSession::Reply GdbSession::point(std::string_view args, bool insert) {
  // "type,addr,kind", optionally followed by ";conditions"
  if (args.size() < 2 || args[1] != ',') return {kError};
  const char type = args[0];
  std::uint32_t address = 0, length = 0;
  std::string_view range = args.substr(2);
  if (const std::size_t cond = range.find(';'); cond != std::string_view::npos) range = range.substr(0, cond);
  if (!parse_range(range, address, length)) return {kError};
  switch (type) {
    case '0':
    case '1':
      if (insert) {
        machine_.add_breakpoint(address);
      } else {
        machine_.remove_breakpoint(address);
      }
      return {"OK"};
    case '2':
    case '3':
    case '4': {
      const auto watch = type == '2'   ? Machine::WatchKind::write
                         : type == '3' ? Machine::WatchKind::read
                                       : Machine::WatchKind::access;
      const bool done = insert ? machine_.add_watchpoint(watch, address, length)
                               : machine_.remove_watchpoint(watch, address, length);
      return {done ? "OK" : kMemoryError};
    }
    default:
      return {};
  }
}

GdbSession::Reply GdbSession::one_thread(std::string_view) { return {"OK"}; }
GdbSession::Reply GdbSession::detach(std::string_view) { return {"OK", Action::detach}; }
GdbSession::Reply GdbSession::kill(std::string_view) { return {"OK", Action::kill}; }

GdbSession::Reply GdbSession::supported(std::string_view) {
  char text[200];
  std::snprintf(text, sizeof text,
                "PacketSize=%zx;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;vContSupported+",
                rsp::kMaxPacket);
  return {text};
}

GdbSession::Reply GdbSession::start_no_ack(std::string_view) {
  Reply reply{"OK"};
  reply.then_no_ack = true;
  return reply;
}

GdbSession::Reply GdbSession::target_description(std::string_view range) {
  if (target_xml_.empty()) target_xml_ = gdb_xml::target_description(core_registers());
  return document_part(target_xml_, range);
}

GdbSession::Reply GdbSession::memory_map(std::string_view range) {
  memory_map_ = gdb_xml::memory_map(machine_.memory());
  return document_part(memory_map_, range);
}

GdbSession::Reply GdbSession::unknown_annex(std::string_view) { return {kMemoryError}; }

GdbSession::Reply GdbSession::document_part(std::string_view document, std::string_view range) {
  std::uint32_t offset = 0, length = 0;
  if (!parse_range(range, offset, length)) return {kError};
  if (offset >= document.size()) return {"l"};
  const std::string_view part = document.substr(offset, std::min<std::size_t>(length, kDocumentPart));
  const bool last = offset + part.size() >= document.size();
  return {(last ? "l" : "m") + rsp::escape_binary(part)};
}

GdbSession::Reply GdbSession::attached(std::string_view) { return {"1"}; }
GdbSession::Reply GdbSession::current_thread(std::string_view) { return {"QC1"}; }
GdbSession::Reply GdbSession::first_threads(std::string_view) { return {"m1"}; }
GdbSession::Reply GdbSession::more_threads(std::string_view) { return {"l"}; }
GdbSession::Reply GdbSession::vcont_actions(std::string_view) { return {"vCont;c;C;s;S"}; }

GdbSession::Reply GdbSession::vcont(std::string_view args) {
  // One thread: the first action decides ("c", "C05", "s", "s:1", "S05:1", ...).
  const std::string_view first = args.substr(0, args.find(';'));
  if (first.empty()) return {kError};
  switch (first[0]) {
    case 'c':
    case 'C':
      return resume({}, Action::resume);
    case 's':
    case 'S':
      return resume({}, Action::step);
    default:
      return {kError};
  }
}

GdbSession::Reply GdbSession::flash_erase(std::string_view args) {
  std::uint32_t address = 0, length = 0;
  if (!parse_range(args, address, length)) return {kError};
  return {machine_.erase_flash(address, length) ? "OK" : kMemoryError};
}

GdbSession::Reply GdbSession::flash_write(std::string_view args) {
  const std::size_t colon = args.find(':');
  if (colon == std::string_view::npos) return {kError};
  const auto address = rsp::parse_number(args.substr(0, colon));
  const auto bytes = rsp::unescape_binary(args.substr(colon + 1));
  if (!address || !bytes || *address > 0xFFFFFFFFu) return {kError};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  const auto at = static_cast<std::uint32_t>(*address);
  if (at - machine_.memory().flash_base >= machine_.memory().flash_size) return {"E.memtype"};
  return {machine_.debug_write(at, data, static_cast<std::uint32_t>(bytes->size())) ? "OK" : kMemoryError};
}

GdbSession::Reply GdbSession::flash_done(std::string_view) { return {"OK"}; }

std::string GdbSession::halt_here() {
  free_running_ = false;
  char text[160];
  std::snprintf(text, sizeof text, "target halted, xPSR: 0x%08x pc: 0x%08x msp: 0x%08x\n",
                static_cast<unsigned>(machine_.core_register(CoreRegister::xpsr)),
                static_cast<unsigned>(machine_.core_register(CoreRegister::pc)),
                static_cast<unsigned>(machine_.core_register(CoreRegister::msp)));
  return text;
}

GdbSession::Reply GdbSession::monitor(std::string_view hex) {
  const auto bytes = rsp::from_hex(hex);
  if (!bytes) return {kError};
  const std::string command(bytes->begin(), bytes->end());
  if (command == "reset halt" || command == "reset init") {
    // The MCU resets (core and peripherals; RAM kept, as on the chip) and stays halted. The radio
    // chip is a separate part of the board and keeps its state.
    machine_.reset();
    last_stop_ = "S05";
    return {"OK", Action::none, halt_here()};
  }
  if (command == "reset" || command == "reset run") {
    machine_.reset();
    free_running_ = true;
    return {"OK"};
  }
  if (command == "halt") {
    const bool was_running = free_running_;
    std::string text = halt_here();
    if (was_running) last_stop_ = "S02";
    return {"OK", Action::none, std::move(text)};
  }
  if (command == "help") return {"OK", Action::none, std::string(kMonitorHelp)};
  return {"OK", Action::none, "unknown monitor command: " + command + " (try: monitor help)\n"};
}

void GdbSession::run_free_slice() {
  if (!free_running_) return;
  const RunOutcome outcome = run_board(kRunSlice);
  if (outcome == RunOutcome::fault) {
    free_running_ = false;
    last_stop_ = "S0b";
  } else if (outcome == RunOutcome::stopped &&
             machine_.debug_stop().reason != Machine::DebugStop::Reason::none) {
    free_running_ = false;
    last_stop_ = stop_reply();
  }
}

GdbSession::Stop GdbSession::run(bool step, const std::function<Between()>& between) {
  for (;;) {
    const RunOutcome outcome = run_board(kRunSlice, step ? 1 : 0);
    if (outcome == RunOutcome::fault) {
      last_stop_ = "S0b";  // SIGSEGV, after the fault's line on the user's console
      return {machine_.fault_line() + "\n", last_stop_};
    }
    if (outcome == RunOutcome::stopped && machine_.debug_stop().reason != Machine::DebugStop::Reason::none) {
      last_stop_ = stop_reply();
      return {{}, last_stop_};
    }
    switch (between()) {
      case Between::go_on:
        continue;
      case Between::halt:
        last_stop_ = "S02";  // SIGINT: halted on the client's request
        return {{}, last_stop_};
      case Between::abandon:
        return {};
    }
  }
}

std::string GdbSession::stop_reply() const {
  const Machine::DebugStop& stop = machine_.debug_stop();
  if (stop.reason != Machine::DebugStop::Reason::watchpoint) return "S05";
  const char* kind = stop.watch == Machine::WatchKind::write  ? "watch"
                     : stop.watch == Machine::WatchKind::read ? "rwatch"
                                                              : "awatch";
  char text[48];
  std::snprintf(text, sizeof text, "T05%s:%08x;", kind, static_cast<unsigned>(stop.data_address));
  return text;
}

}  // namespace corvane::sim
