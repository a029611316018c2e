#include "corvane/sim/bench/gdb_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gdb_target_xml.hpp"

namespace corvane::sim {

namespace {

using CoreRegister = Machine::CoreRegister;

constexpr std::size_t kRegisterCount = static_cast<std::size_t>(CoreRegister::count);
// Simulated time per slice of a running board: the server looks at the client between slices.
constexpr SimTime kRunSlice = 5 * kMillisecond;
constexpr int kWaitMs = 100;
// Reads and writes larger than this are refused (they would not fit a reply packet).
constexpr std::uint32_t kMaxTransfer = (rsp::kMaxPacket - 16) / 2;

unsigned register_bytes(CoreRegister r) { return r >= CoreRegister::d0 && r <= CoreRegister::d15 ? 8 : 4; }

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

const std::string kError = "E01";        // malformed packet or bad argument
const std::string kMemoryError = "E14";  // EFAULT: memory that cannot be accessed

}  // namespace

GdbServer::GdbServer(Machine& machine, std::uint16_t port) : machine_(machine) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw GdbServerError(std::string("GDB server: socket: ") + std::strerror(errno));
  const int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never every interface
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 1) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(listen_fd_);
    throw GdbServerError("GDB server: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + reason);
  }
  socklen_t size = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

GdbServer::~GdbServer() {
  if (client_fd_ >= 0) ::close(client_fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

GdbServer::End GdbServer::serve(const volatile std::sig_atomic_t& interrupted,
                                const std::function<void(bool running)>& after_slice, bool reconnect) {
  for (;;) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    while (!interrupted && ::poll(&waiting, 1, kWaitMs) <= 0) {
      if (after_slice) after_slice(false);
    }
    if (interrupted) return End::interrupted;
    client_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_fd_ < 0) continue;
    const int yes = 1;
    ::setsockopt(client_fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    deframer_ = rsp::Deframer{};
    incoming_.clear();
    no_ack_ = false;
    const End end = serve_client(interrupted, after_slice);
    ::close(client_fd_);
    client_fd_ = -1;
    if (end == End::interrupted || !reconnect) return end;
  }
}

bool GdbServer::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(client_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool GdbServer::send_packet(const std::string& data) {
  last_sent_ = rsp::frame(data);
  return send_raw(last_sent_);
}

bool GdbServer::receive(int timeout_ms) {
  pollfd client{client_fd_, POLLIN, 0};
  const int ready = ::poll(&client, 1, timeout_ms);
  if (ready <= 0) return true;
  char buffer[4096];
  const ssize_t got = ::recv(client_fd_, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) return false;
  deframer_.feed(std::string_view(buffer, static_cast<std::size_t>(got)), incoming_);
  return true;
}

GdbServer::End GdbServer::serve_client(const volatile std::sig_atomic_t& interrupted,
                                       const std::function<void(bool running)>& after_slice) {
  for (;;) {
    if (interrupted) return End::interrupted;
    if (incoming_.empty()) {
      if (!receive(kWaitMs)) return End::client_left;
      if (after_slice) after_slice(false);
      continue;
    }
    const rsp::Incoming in = std::move(incoming_.front());
    incoming_.erase(incoming_.begin());
    switch (in.kind) {
      case rsp::Incoming::Kind::ack:
      case rsp::Incoming::Kind::interrupt:  // the board is halted already
        continue;
      case rsp::Incoming::Kind::nack:
        if (in.data.empty() && !last_sent_.empty()) {
          if (!send_raw(last_sent_)) return End::client_left;
        } else if (!no_ack_ && !send_raw("-")) {
          return End::client_left;  // our side saw a bad checksum: ask for the packet again
        }
        continue;
      case rsp::Incoming::Kind::malformed:
        if ((!no_ack_ && !send_raw("+")) || !send_packet(kError)) return End::client_left;
        continue;
      case rsp::Incoming::Kind::packet:
        break;
    }
    if (!no_ack_ && !send_raw("+")) return End::client_left;
    Reply reply = dispatch(in.data);
    if (reply.action == Action::resume || reply.action == Action::step) {
      if (!reply.text.empty()) {  // the resume packet itself was bad
        if (!send_packet(reply.text)) return End::client_left;
        continue;
      }
      bool gone = false;
      const std::string stop = run(reply.action, interrupted, after_slice, gone);
      if (gone) return End::client_left;
      if (stop.empty()) return End::interrupted;
      if (!send_packet(stop)) return End::client_left;
      continue;
    }
    if (!reply.console.empty() && !send_packet("O" + rsp::to_hex(reply.console))) return End::client_left;
    if (!send_packet(reply.text)) return End::client_left;
    if (in.data == "QStartNoAckMode") no_ack_ = true;
    if (reply.action == Action::detach) return End::client_left;
    if (reply.action == Action::kill) return End::killed;
  }
}

std::string GdbServer::run(Action action, const volatile std::sig_atomic_t& interrupted,
                           const std::function<void(bool running)>& after_slice, bool& client_gone) {
  for (;;) {
    const RunOutcome outcome = machine_.run_debug(kRunSlice, action == Action::step ? 1 : 0);
    if (outcome == RunOutcome::fault) {
      // The console text of the fault line first, then SIGSEGV.
      send_packet("O" + rsp::to_hex(machine_.fault_line() + "\n"));
      last_stop_ = "S0b";
      return last_stop_;
    }
    if (outcome == RunOutcome::stopped && machine_.debug_stop().reason != Machine::DebugStop::Reason::none) {
      last_stop_ = stop_reply();
      return last_stop_;
    }
    if (after_slice) after_slice(true);
    if (interrupted) return {};
    if (!receive(0)) {
      client_gone = true;
      return {};
    }
    for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
      if (it->kind == rsp::Incoming::Kind::interrupt) {
        incoming_.erase(it);
        last_stop_ = "S02";  // SIGINT: halted on the client's request
        return last_stop_;
      }
    }
  }
}

std::string GdbServer::stop_reply() const {
  const Machine::DebugStop& stop = machine_.debug_stop();
  if (stop.reason != Machine::DebugStop::Reason::watchpoint) return "S05";
  const char* kind = stop.watch == Machine::WatchKind::write  ? "watch"
                     : stop.watch == Machine::WatchKind::read ? "rwatch"
                                                              : "awatch";
  char text[48];
  std::snprintf(text, sizeof text, "T05%s:%08x;", kind, static_cast<unsigned>(stop.data_address));
  return text;
}

GdbServer::Reply GdbServer::dispatch(const std::string& packet) {
  if (packet.empty()) return {};
  const std::string_view args = std::string_view(packet).substr(1);
  switch (packet[0]) {
    case '?':
      return {last_stop_};
    case 'g':
      return read_registers();
    case 'G':
      return write_registers(args);
    case 'p':
      return read_register(args);
    case 'P':
      return write_register(args);
    case 'm':
      return read_memory(args);
    case 'M':
      return write_memory(args, false);
    case 'X':
      return write_memory(args, true);
    case 'c':
    case 'C':
      return resume(packet[0] == 'c' ? args : std::string_view(), Action::resume);
    case 's':
    case 'S':
      return resume(packet[0] == 's' ? args : std::string_view(), Action::step);
    case 'Z':
    case 'z':
      if (args.empty()) return {kError};
      return breakpoint(args[0], packet[0] == 'Z', args.substr(1));
    case 'H':
    case 'T':
      return {"OK"};  // one thread
    case 'D':
      return {"OK", Action::detach};
    case 'k':
      return {"OK", Action::kill};
    case 'q':
    case 'Q':
      return query(packet);
    case 'v':
      if (packet.rfind("vCont?", 0) == 0) return {"vCont;c;C;s;S"};
      if (packet.rfind("vCont;", 0) == 0) return vcont(std::string_view(packet).substr(6));
      if (packet.rfind("vFlash", 0) == 0) return flash(packet);
      if (packet == "vKill;1" || packet.rfind("vKill", 0) == 0) return {"OK", Action::kill};
      return {};
    default:
      return {};  // not supported
  }
}

GdbServer::Reply GdbServer::read_registers() const {
  std::string text;
  for (std::size_t i = 0; i < kRegisterCount; ++i) {
    const auto r = static_cast<CoreRegister>(i);
    text += register_hex(machine_.core_register(r), register_bytes(r));
  }
  return {text};
}

GdbServer::Reply GdbServer::write_registers(std::string_view hex) {
  const auto bytes = rsp::from_hex(hex);
  if (!bytes) return {kError};
  std::size_t at = 0;
  for (std::size_t i = 0; i < kRegisterCount && at < bytes->size(); ++i) {
    const auto r = static_cast<CoreRegister>(i);
    const unsigned size = register_bytes(r);
    if (at + size > bytes->size()) return {kError};
    machine_.set_core_register(r, little_endian(bytes->data() + at, size));
    at += size;
  }
  return {"OK"};
}

GdbServer::Reply GdbServer::read_register(std::string_view args) const {
  const auto number = rsp::parse_number(args);
  if (!number) return {kError};
  if (*number >= kRegisterCount) return {kMemoryError};
  const auto r = static_cast<CoreRegister>(*number);
  return {register_hex(machine_.core_register(r), register_bytes(r))};
}

GdbServer::Reply GdbServer::write_register(std::string_view args) {
  const std::size_t equals = args.find('=');
  if (equals == std::string_view::npos) return {kError};
  const auto number = rsp::parse_number(args.substr(0, equals));
  const auto bytes = rsp::from_hex(args.substr(equals + 1));
  if (!number || !bytes || *number >= kRegisterCount) return {kError};
  const auto r = static_cast<CoreRegister>(*number);
  if (bytes->size() != register_bytes(r)) return {kError};
  machine_.set_core_register(r, little_endian(bytes->data(), register_bytes(r)));
  return {"OK"};
}

GdbServer::Reply GdbServer::read_memory(std::string_view args) const {
  std::uint32_t address = 0, length = 0;
  if (!parse_range(args, address, length) || length > kMaxTransfer) return {kError};
  std::vector<std::uint8_t> bytes(length);
  if (!machine_.debug_read(address, bytes.data(), length)) return {kMemoryError};
  return {rsp::to_hex(bytes.data(), bytes.size())};
}

GdbServer::Reply GdbServer::write_memory(std::string_view args, bool binary) {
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

GdbServer::Reply GdbServer::breakpoint(char kind, bool insert, std::string_view args) {
  // "type,addr,kind"
  if (args.empty() || args[0] != ',') return {kError};
  std::uint32_t address = 0, length = 0;
  std::string_view range = args.substr(1);
  if (const std::size_t cond = range.find(';'); cond != std::string_view::npos) range = range.substr(0, cond);
  if (!parse_range(range, address, length)) return {kError};
  switch (kind) {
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
      const auto watch = kind == '2'   ? Machine::WatchKind::write
                         : kind == '3' ? Machine::WatchKind::read
                                       : Machine::WatchKind::access;
      const bool done = insert ? machine_.add_watchpoint(watch, address, length)
                               : machine_.remove_watchpoint(watch, address, length);
      return {done ? "OK" : kMemoryError};
    }
    default:
      return {};
  }
}

GdbServer::Reply GdbServer::query(const std::string& packet) {
  if (packet.rfind("qSupported", 0) == 0) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "PacketSize=%zx;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;vContSupported+",
        rsp::kMaxPacket);
    return {text};
  }
  if (packet == "QStartNoAckMode") return {"OK"};
  if (packet.rfind("qXfer:", 0) == 0) return transfer(std::string_view(packet).substr(6));
  if (packet.rfind("qRcmd,", 0) == 0) return monitor(std::string_view(packet).substr(6));
  if (packet == "qAttached") return {"1"};
  if (packet == "qC") return {"QC1"};
  if (packet == "qfThreadInfo") return {"m1"};
  if (packet == "qsThreadInfo") return {"l"};
  return {};
}

GdbServer::Reply GdbServer::transfer(std::string_view args) {
  // "features:read:target.xml:offset,length" or "memory-map:read::offset,length"
  std::string_view document;
  std::string_view rest;
  if (args.rfind("features:read:target.xml:", 0) == 0) {
    document = gdb_xml::kTargetDescription;
    rest = args.substr(25);
  } else if (args.rfind("memory-map:read::", 0) == 0) {
    memory_map_ = gdb_xml::memory_map(machine_.memory());
    document = memory_map_;
    rest = args.substr(17);
  } else if (args.rfind("features:read:", 0) == 0) {
    return {kMemoryError};  // an annex we do not have
  } else {
    return {};
  }
  std::uint32_t offset = 0, length = 0;
  if (!parse_range(rest, offset, length)) return {kError};
  if (offset >= document.size()) return {"l"};
  const std::string_view part = document.substr(offset, std::min<std::size_t>(length, kMaxTransfer));
  const bool last = offset + part.size() >= document.size();
  return {(last ? "l" : "m") + rsp::escape_binary(part)};
}

GdbServer::Reply GdbServer::flash(const std::string& packet) {
  const std::string_view text(packet);
  if (text.rfind("vFlashErase:", 0) == 0) {
    std::uint32_t address = 0, length = 0;
    if (!parse_range(text.substr(12), address, length)) return {kError};
    return {machine_.erase_flash(address, length) ? "OK" : kMemoryError};
  }
  if (text.rfind("vFlashWrite:", 0) == 0) {
    const std::string_view args = text.substr(12);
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
  if (text == "vFlashDone") return {"OK"};
  return {};
}

GdbServer::Reply GdbServer::monitor(std::string_view hex) {
  const auto bytes = rsp::from_hex(hex);
  if (!bytes) return {kError};
  const std::string command(bytes->begin(), bytes->end());
  if (command == "reset halt" || command == "reset init" || command == "reset") {
    // The MCU resets (core and peripherals; RAM kept, as on the chip) and stays halted. The radio
    // chip is a separate part of the board and keeps its state.
    machine_.reset();
    last_stop_ = "S05";
    return {"OK"};
  }
  if (command == "help")
    return {"OK", Action::none, "monitor reset halt: reset the MCU and halt at the reset vector\n"};
  return {"OK", Action::none, "unknown monitor command: " + command + " (try: monitor help)\n"};
}

GdbServer::Reply GdbServer::resume(std::string_view args, Action action) {
  if (!args.empty()) {
    const auto address = rsp::parse_number(args);
    if (!address || *address > 0xFFFFFFFFu) return {kError, action};
    machine_.set_core_register(CoreRegister::pc, *address);
  }
  return {{}, action};
}

GdbServer::Reply GdbServer::vcont(std::string_view args) {
  // One thread: the first action decides ("c", "C05", "s", "s:1", "S05:1", ...).
  const std::string_view first = args.substr(0, args.find(';'));
  if (first.empty()) return {kError};
  switch (first[0]) {
    case 'c':
    case 'C':
      return {{}, Action::resume};
    case 's':
    case 'S':
      return {{}, Action::step};
    default:
      return {kError};
  }
}

}  // namespace corvane::sim
