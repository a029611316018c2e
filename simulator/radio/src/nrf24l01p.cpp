#include "corvane/sim/radio/nrf24l01p.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "corvane/sim/hex.hpp"

namespace corvane::sim::radio {
namespace {

// A time in messages: "1.234 ms".
std::string milliseconds(SimTime t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(t) / static_cast<double>(kMillisecond));
  return text;
}

// Index into Nrf24l01p::addresses_ of a five-byte register.
unsigned address_slot(std::uint8_t number) {
  return number == reg::RX_ADDR_P0 ? 0 : number == reg::RX_ADDR_P1 ? 1 : 2;
}

std::string hex_byte(std::uint8_t value) { return hex(value, 2); }

bool is_register_read(std::uint8_t command) { return (command & ~reg::ADDRESS_BITS) == cmd::R_REGISTER; }
bool is_register_write(std::uint8_t command) { return (command & ~reg::ADDRESS_BITS) == cmd::W_REGISTER; }
bool is_ack_payload(std::uint8_t command) {
  return command >= cmd::W_ACK_PAYLOAD && command <= cmd::W_ACK_PAYLOAD + 5;
}

// The command a byte starts, if the chip knows it.
const RadioCommand* find_command(std::uint8_t command) {
  for (const RadioCommand& row : kCommands) {
    if ((command & ~row.operand_bits) == row.byte) {
      return is_ack_payload(command) || row.byte != cmd::W_ACK_PAYLOAD ? &row : nullptr;
    }
  }
  return nullptr;
}

bool is_known_command(std::uint8_t command) { return find_command(command) != nullptr; }

}  // namespace

Nrf24l01p::Nrf24l01p(Scheduler& scheduler, Diagnostics& diagnostics)
    : scheduler_(scheduler), diagnostics_(diagnostics) {
  reset();
}

void Nrf24l01p::reset() {
  for (const RadioRegister& row : kRegisterMap) {
    registers_[row.address] = row.reset;
    if (row.kind == RegisterKind::address) addresses_[address_slot(row.address)].fill(row.reset);
  }
  flags_ = 0;
  rx_fifo_.clear();
  tx_fifo_.clear();
  tx_reuse_ = false;
  last_packet_ = {};
  deaf_from_ = deaf_until_ = 0;
  powered_up_at_.reset();
  power_ready_at_ = 0;
  rx_requested_at_.reset();
  stop_transmitting();
  last_sent_.reset();
  packet_id_ = 0;
  retransmits_ = lost_packets_ = 0;
  needs_ce_edge_ = false;
  warned_tx_mode_ = false;
  selected_ = false;
  byte_count_ = 0;
  data_.clear();
  update_rx_request();
  update_irq();
}

std::string_view Nrf24l01p::register_name(std::uint8_t number) {
  return kRegisterMap[number & reg::ADDRESS_BITS].name;
}

std::string_view Nrf24l01p::mode_name(Mode mode) {
  switch (mode) {
    case Mode::power_down:
      return "power down";
    case Mode::powering_up:
      return "powering up (crystal start-up)";
    case Mode::standby_1:
      return "standby-I";
    case Mode::rx_settling:
      return "RX settling";
    case Mode::rx:
      return "RX";
    case Mode::standby_2:
      return "standby-II";
    case Mode::tx_settling:
      return "TX settling";
    case Mode::tx:
      return "TX";
    case Mode::awaiting_ack:
      return "waiting for the acknowledgement";
  }
  return "?";
}

void Nrf24l01p::trace(const std::string& message) const { diagnostics_.trace(TraceCategory::radio, message); }

// One warning per SPI transaction: a burst of bad bytes is one mistake.
void Nrf24l01p::warn_once(const std::string& message) {
  if (warned_this_transaction_) return;
  warned_this_transaction_ = true;
  diagnostics_.warn("nRF24L01+: " + message);
}

// ---- SPI side ----

void Nrf24l01p::chip_select(bool selected) {
  if (selected == selected_) return;
  if (selected) {
    selected_ = true;
    byte_count_ = 0;
    data_.clear();
    warned_this_transaction_ = false;
    return;
  }
  end_command();
  selected_ = false;
  byte_count_ = 0;
}

std::uint8_t Nrf24l01p::exchange(std::uint8_t mosi) {
  if (!selected_) {
    diagnostics_.warn("nRF24L01+: byte " + hex_byte(mosi) +
                      " clocked while CSN is high; the chip ignores it and does not drive MISO");
    return 0xFF;
  }
  ++byte_count_;
  if (byte_count_ == 1) {
    begin_command(mosi);
    return status_at_command_;
  }
  return command_byte(mosi);
}

void Nrf24l01p::begin_command(std::uint8_t command) {
  command_ = command;
  // STATUS is shifted out while the command byte is shifted in.
  status_at_command_ = status();
  if (!is_known_command(command)) {
    diagnostics_.warn("nRF24L01+: unknown SPI command " + hex_byte(command) + "; the chip ignores it");
    return;
  }
  switch (command) {
    case cmd::FLUSH_RX:
      rx_fifo_.clear();
      break;
    case cmd::FLUSH_TX:
      tx_fifo_.clear();
      tx_reuse_ = false;
      break;
    case cmd::REUSE_TX_PL:
      reuse_last_payload();
      break;
    default:
      break;
  }
  const bool needs_feature =
      command == cmd::R_RX_PL_WID || command == cmd::W_TX_PAYLOAD_NOACK || is_ack_payload(command);
  if (needs_feature) {
    const std::uint8_t feature = registers_[reg::FEATURE];
    const std::uint8_t wanted = command == cmd::R_RX_PL_WID          ? bits::FEATURE_EN_DPL
                                : command == cmd::W_TX_PAYLOAD_NOACK ? bits::FEATURE_EN_DYN_ACK
                                                                     : bits::FEATURE_EN_ACK_PAY;
    if ((feature & wanted) == 0) {
      diagnostics_.warn("nRF24L01+: command " + hex_byte(command) + " used while FEATURE " +
                        hex_byte(wanted) + " is off");
    }
  }
}

std::uint8_t Nrf24l01p::command_byte(std::uint8_t mosi) {
  const unsigned index = byte_count_ - 2;  // data byte number after the command byte

  if (!is_known_command(command_)) return 0x00;
  if (is_register_read(command_)) {
    const std::uint8_t value = read_register_byte(command_ & reg::ADDRESS_BITS, index);
    data_.push_back(value);
    return value;
  }
  if (is_register_write(command_)) {
    data_.push_back(mosi);
    write_register_byte(command_ & reg::ADDRESS_BITS, index, mosi);
    return 0x00;
  }
  switch (command_) {
    case cmd::R_RX_PL_WID: {
      const std::uint8_t width =
          index == 0 && !rx_fifo_.empty() ? static_cast<std::uint8_t>(rx_fifo_.front().payload.size()) : 0;
      data_.push_back(width);
      return width;
    }
    case cmd::R_RX_PAYLOAD: {
      std::uint8_t value = 0x00;
      if (rx_fifo_.empty()) {
        warn_once("R_RX_PAYLOAD with the RX FIFO empty");
      } else if (index < rx_fifo_.front().payload.size()) {
        value = rx_fifo_.front().payload[index];
      }
      data_.push_back(value);
      return value;
    }
    case cmd::W_TX_PAYLOAD:
    case cmd::W_TX_PAYLOAD_NOACK:
      if (data_.size() < kMaxPayload) {
        data_.push_back(mosi);
      } else {
        warn_once("payload byte beyond 32 ignored");
      }
      return 0x00;
    case cmd::ACTIVATE:
      data_.push_back(mosi);
      return 0x00;
    case cmd::FLUSH_TX:
    case cmd::FLUSH_RX:
    case cmd::REUSE_TX_PL:
      warn_once("data byte " + hex_byte(mosi) + " after " + describe_command() + " ignored");
      return 0x00;
    case cmd::NOP:
      return 0x00;
    default:  // W_ACK_PAYLOAD
      if (data_.size() < kMaxPayload) {
        data_.push_back(mosi);
      } else {
        warn_once("payload byte beyond 32 ignored");
      }
      return 0x00;
  }
}

void Nrf24l01p::end_command() {
  if (byte_count_ == 0) return;
  const bool tracing = diagnostics_.enabled(TraceCategory::radio);
  std::string note;
  if (command_ == cmd::R_RX_PAYLOAD && !data_.empty() && !rx_fifo_.empty()) {
    // The payload leaves the FIFO once it has been read, completely or not.
    if (tracing) note = " (pipe " + std::to_string(rx_fifo_.front().pipe) + ")";
    rx_fifo_.pop_front();
  } else if (command_ == cmd::W_TX_PAYLOAD || command_ == cmd::W_TX_PAYLOAD_NOACK ||
             is_ack_payload(command_)) {
    if (data_.empty()) {
      diagnostics_.warn("nRF24L01+: " + describe_command() + " without payload bytes ignored");
    } else {
      // A new payload ends the reuse of the last one.
      if (!is_ack_payload(command_) && tx_reuse_) {
        std::erase_if(tx_fifo_, [](const TxEntry& entry) { return entry.reused; });
        tx_reuse_ = false;
      }
      if (tx_fifo_.size() >= kFifoDepth) {
        diagnostics_.warn("nRF24L01+: " + describe_command() + " while the TX FIFO is full; payload dropped");
      } else {
        TxEntry entry;
        entry.payload = data_;
        // Without EN_DYN_ACK the chip knows no NO_ACK command (warned above): the packet asks for one.
        entry.no_ack =
            command_ == cmd::W_TX_PAYLOAD_NOACK && (registers_[reg::FEATURE] & bits::FEATURE_EN_DYN_ACK) != 0;
        if (is_ack_payload(command_)) entry.ack_pipe = command_ & 0x07u;
        tx_fifo_.push_back(std::move(entry));
        start_transmission_if_due();
      }
    }
  }
  if (tracing) {
    std::string line = "chip: " + describe_command() + note;
    if (!data_.empty()) {
      const bool read =
          is_register_read(command_) || command_ == cmd::R_RX_PAYLOAD || command_ == cmd::R_RX_PL_WID;
      line += read ? " -> " : " <- ";
      line += to_hex(data_.data(), data_.size());
    }
    line += " (STATUS " + hex_byte(status_at_command_) + ")";
    trace(line);
  }
}

std::string Nrf24l01p::describe_command() const {
  if (is_register_read(command_) || is_register_write(command_)) {
    return std::string(is_register_read(command_) ? "R_REGISTER " : "W_REGISTER ") +
           std::string(register_name(command_ & reg::ADDRESS_BITS));
  }
  if (is_ack_payload(command_)) return "W_ACK_PAYLOAD pipe " + std::to_string(command_ & 0x07);
  const RadioCommand* known = find_command(command_);
  return known != nullptr ? std::string(known->name) : "unknown command " + hex_byte(command_);
}

// ---- registers ----

bool Nrf24l01p::register_is_multibyte(std::uint8_t number) const {
  return kRegisterMap[number & reg::ADDRESS_BITS].kind == RegisterKind::address;
}

unsigned Nrf24l01p::address_bytes() const {
  // SETUP_AW codes 1, 2, 3 give 3, 4, 5 bytes; the illegal code 0 is taken as 2 bytes for register
  // access, and no packet matches it.
  return (registers_[reg::SETUP_AW] & bits::SETUP_AW_AW) + 2;
}

std::uint8_t Nrf24l01p::status() const {
  const unsigned pipe = rx_fifo_.empty() ? 7u : rx_fifo_.front().pipe;
  return static_cast<std::uint8_t>(flags_ | (pipe << 1) |
                                   (tx_fifo_.size() >= kFifoDepth ? bits::STATUS_TX_FULL : 0));
}

std::uint8_t Nrf24l01p::fifo_status() const {
  std::uint8_t value = 0;
  if (tx_reuse_) value |= bits::FIFO_STATUS_TX_REUSE;
  if (tx_fifo_.size() >= kFifoDepth) value |= bits::FIFO_STATUS_TX_FULL;
  if (tx_fifo_.empty()) value |= bits::FIFO_STATUS_TX_EMPTY;
  if (rx_fifo_.size() >= kFifoDepth) value |= bits::FIFO_STATUS_RX_FULL;
  if (rx_fifo_.empty()) value |= bits::FIFO_STATUS_RX_EMPTY;
  return value;
}

std::uint8_t Nrf24l01p::read_register_byte(std::uint8_t number, unsigned index) const {
  const RadioRegister& info = kRegisterMap[number];
  if (info.kind == RegisterKind::address)
    return index < address_bytes() ? addresses_[address_slot(number)][index] : 0x00;
  if (index != 0) return 0x00;
  if (number == reg::STATUS) return status();
  if (number == reg::FIFO_STATUS) return fifo_status();
  return registers_[number];
}

void Nrf24l01p::write_register_byte(std::uint8_t number, unsigned index, std::uint8_t value) {
  const RadioRegister& info = kRegisterMap[number];

  if (info.kind == RegisterKind::read_only || info.kind == RegisterKind::reserved) {
    warn_once("write to " + std::string(info.name) + ", which is read-only or reserved; ignored");
    return;
  }
  if (index == 0 && number != reg::STATUS) {
    const Mode now = mode();
    if (now == Mode::rx || now == Mode::rx_settling) {
      warn_once("W_REGISTER " + std::string(info.name) +
                " while listening (RX, CE high); configuration should change in power down or standby");
    }
  }
  if (info.kind == RegisterKind::address) {
    if (index < address_bytes()) {
      addresses_[address_slot(number)][index] = value;
    } else {
      warn_once("W_REGISTER " + std::string(info.name) + ": byte " + std::to_string(index + 1) +
                " is beyond the " + std::to_string(address_bytes()) + "-byte address width; ignored");
    }
    return;
  }
  if (index != 0) {
    warn_once("W_REGISTER " + std::string(info.name) + ": extra data byte " + hex_byte(value) + " ignored");
    return;
  }
  if (info.kind == RegisterKind::status) {
    // The interrupt flags clear where a 1 is written; RX_P_NO and TX_FULL are read-only.
    flags_ = static_cast<std::uint8_t>(flags_ & ~(value & bits::STATUS_IRQ_FLAGS));
    update_irq();
    return;
  }
  // Leaving RX or changing channel latches RPD with what the channel carried meanwhile.
  if (number == reg::CONFIG || number == reg::RF_CH) latch_rpd();
  // Writing RF_CH resets the lost-packet count.
  if (number == reg::RF_CH) {
    lost_packets_ = 0;
    update_observe_tx();
  }
  const std::uint8_t previous = registers_[number];
  registers_[number] = static_cast<std::uint8_t>(value & info.writable);
  if (number == reg::SETUP_AW && (value & bits::SETUP_AW_AW) == 0) {
    warn_once("SETUP_AW written with the illegal address width code 0");
  }
  if (number == reg::CONFIG) config_changed(previous);
}

void Nrf24l01p::config_changed(std::uint8_t previous) {
  const std::uint8_t config = registers_[reg::CONFIG];
  if ((config & bits::CONFIG_PWR_UP) != 0 && (previous & bits::CONFIG_PWR_UP) == 0) {
    powered_up_at_ = scheduler_.now();
    power_ready_at_ = scheduler_.now() + kPowerUpTime;
    trace("chip: PWR_UP set; standby-I after the 1.5 ms start-up");
  } else if ((config & bits::CONFIG_PWR_UP) == 0 && (previous & bits::CONFIG_PWR_UP) != 0) {
    trace("chip: PWR_UP cleared; power down");
    stop_transmitting();
  }
  update_rx_request();
  update_irq();
  start_transmission_if_due();
}

void Nrf24l01p::set_ce(bool high) {
  if (high == ce_) return;
  if (!high) latch_rpd();
  ce_ = high;
  trace(high ? "chip: CE high" : "chip: CE low");
  if (high && (registers_[reg::CONFIG] & bits::CONFIG_PWR_UP) == 0) {
    diagnostics_.warn("nRF24L01+: CE raised at " + milliseconds(scheduler_.now()) +
                      " while powered down (PWR_UP clear): the chip neither listens nor sends until PWR_UP "
                      "is set and its 1.5 ms oscillator start-up has passed");
  }
  update_rx_request();
  if (high) {
    ce_rose_at_ = scheduler_.now();
    ce_rose();
  } else {
    ce_fell();
  }
}

void Nrf24l01p::update_rx_request() {
  const std::uint8_t config = registers_[reg::CONFIG];
  const bool wanted = (config & bits::CONFIG_PWR_UP) != 0 && (config & bits::CONFIG_PRIM_RX) != 0 && ce_;
  if (wanted && !rx_requested_at_) {
    rx_requested_at_ = scheduler_.now();
    if (powered_up_at_ && scheduler_.now() < power_ready_at_) {
      // The chip cannot listen before its crystal runs: RX begins late, silently on the device.
      diagnostics_.warn("nRF24L01+: RX requested (CE high, PRIM_RX) at " + milliseconds(scheduler_.now()) +
                        ", " + milliseconds(scheduler_.now() - *powered_up_at_) + " after PWR_UP at " +
                        milliseconds(*powered_up_at_) +
                        ", before the 1.5 ms oscillator start-up has ended; " +
                        "the chip listens only from " + milliseconds(power_ready_at_ + kSettlingTime));
    }
  } else if (!wanted) {
    rx_requested_at_.reset();
  }
}

Nrf24l01p::Mode Nrf24l01p::mode() const {
  const std::uint8_t config = registers_[reg::CONFIG];
  const SimTime now = scheduler_.now();
  if ((config & bits::CONFIG_PWR_UP) == 0) return Mode::power_down;
  if (now < power_ready_at_) return Mode::powering_up;
  switch (tx_phase_) {
    case TxPhase::settling:
      return Mode::tx_settling;
    case TxPhase::sending:
      return Mode::tx;
    case TxPhase::awaiting_ack:
      return Mode::awaiting_ack;
    case TxPhase::idle:
      break;
  }
  if (!ce_) return Mode::standby_1;
  if ((config & bits::CONFIG_PRIM_RX) == 0) return Mode::standby_2;
  const SimTime rx_from = std::max(*rx_requested_at_, power_ready_at_) + kSettlingTime;
  return now < rx_from ? Mode::rx_settling : Mode::rx;
}

void Nrf24l01p::update_irq() {
  const std::uint8_t unmasked =
      flags_ & static_cast<std::uint8_t>(~registers_[reg::CONFIG]) & bits::STATUS_IRQ_FLAGS;
  const bool level = unmasked == 0;
  if (level == irq_level_) return;
  irq_level_ = level;
  trace(level ? "chip: IRQ released (high)" : "chip: IRQ asserted (low)");
  if (irq_listener_) irq_listener_(level);
}

std::uint8_t Nrf24l01p::register_value(std::uint8_t number) const {
  return read_register_byte(number & reg::ADDRESS_BITS, 0);
}

std::uint64_t Nrf24l01p::address_of_pipe(unsigned pipe) const {
  // Pipes 2 to 5 take their lowest byte from their own register and the rest from pipe 1.
  const auto& full = addresses_[pipe == 0 ? 0 : 1];
  std::uint64_t value = 0;
  for (unsigned i = address_bytes(); i-- > 0;) {
    const std::uint8_t byte = (i == 0 && pipe >= 2) ? registers_[reg::RX_ADDR_P2 + pipe - 2] : full[i];
    value = (value << 8) | byte;
  }
  return value;
}

std::uint64_t Nrf24l01p::tx_address() const {
  std::uint64_t value = 0;
  for (unsigned i = address_bytes(); i-- > 0;) value = (value << 8) | addresses_[2][i];
  return value;
}

unsigned Nrf24l01p::crc_bytes() const {
  const std::uint8_t config = registers_[reg::CONFIG];
  // Auto-acknowledge on any pipe forces the CRC on.
  const bool enabled = (config & bits::CONFIG_EN_CRC) != 0 || (registers_[reg::EN_AA] & bits::PIPES) != 0;
  if (!enabled) return 0;
  return (config & bits::CONFIG_CRCO) != 0 ? 2 : 1;
}

std::optional<DataRate> Nrf24l01p::data_rate() const {
  const std::uint8_t setup = registers_[reg::RF_SETUP];
  const bool low = (setup & bits::RF_SETUP_RF_DR_LOW) != 0;
  const bool high = (setup & bits::RF_SETUP_RF_DR_HIGH) != 0;
  if (low && high) return std::nullopt;  // reserved combination
  if (low) return DataRate::kbps250;
  return high ? DataRate::mbps2 : DataRate::mbps1;
}

// ---- air side ----

std::optional<Tuning> Nrf24l01p::tuning() const {
  const std::optional<DataRate> rate = data_rate();
  if (!rate) return std::nullopt;
  return Tuning{registers_[reg::RF_CH], *rate};
}

int Nrf24l01p::output_power_dbm() const {
  const unsigned level = (registers_[reg::RF_SETUP] & bits::RF_SETUP_RF_PWR) >> 1;
  return kPowerLevelsDbm[3 - level];
}

// RPD when the chip leaves RX without a packet: whatever reached the channel while it listened.
void Nrf24l01p::latch_rpd() {
  if (air_ == nullptr || !rx_requested_at_ || mode() != Mode::rx) return;
  const std::optional<DataRate> rate = data_rate();
  if (!rate) return;
  const SimTime rx_from = std::max(*rx_requested_at_, power_ready_at_) + kSettlingTime;
  const std::optional<double> peak = air_->peak_power_dbm(registers_[reg::RF_CH], *rate, rx_from);
  registers_[reg::RPD] = peak && *peak > kRpdThresholdDbm ? 1 : 0;
}

Hearing Nrf24l01p::hear(const AirPacket& packet, const ReceivedFrame* frame) {
  const bool tracing = diagnostics_.enabled(TraceCategory::radio);
  Hearing result;
  // `why` builds the reason only when the radio is traced: a busy air judges many packets.
  const auto not_heard = [&](Reception reception, const auto& why) -> Hearing {
    result.reception = reception;
    if (tracing) {
      result.why = why();
      trace("chip: " + (packet.label.empty() ? "packet from '" + packet.sender + "'" : packet.label) +
            " not heard: " + result.why);
    }
    return result;
  };

  // The receiver must have been in RX for the whole packet, from its preamble on.
  const SimTime started = scheduler_.now() - std::min(scheduler_.now(), packet.duration());
  if (mode() != Mode::rx)
    return not_heard(Reception::not_received,
                     [&] { return std::string("chip is in " + std::string(mode_name(mode()))); });
  const SimTime rx_from = std::max(*rx_requested_at_, power_ready_at_) + kSettlingTime;
  if (rx_from > started)
    return not_heard(Reception::not_received, [&] { return std::string("RX began during the packet"); });
  if (started < deaf_until_ && scheduler_.now() > deaf_from_)
    return not_heard(Reception::not_received,
                     [&] { return std::string("chip was sending an acknowledgement"); });
  if (packet.channel != registers_[reg::RF_CH]) {
    return not_heard(Reception::not_received, [&] {
      return std::string("channel " + std::to_string(packet.channel) + ", chip on " +
                         std::to_string(registers_[reg::RF_CH]));
    });
  }
  const std::optional<DataRate> rate = data_rate();
  if (!rate || *rate != packet.rate || frame == nullptr)
    return not_heard(Reception::not_received,
                     [&] { return std::string("data rate " + std::string(name(packet.rate)) + " differs"); });
  if ((registers_[reg::SETUP_AW] & bits::SETUP_AW_AW) == 0 || packet.address_bytes != address_bytes()) {
    return not_heard(Reception::not_received, [&] {
      return std::string("address width " + std::to_string(packet.address_bytes) + " differs");
    });
  }
  const std::uint8_t enabled = registers_[reg::EN_RXADDR];
  const auto pipe_of = [&](std::uint64_t address) -> std::optional<unsigned> {
    for (unsigned p = 0; p < 6; ++p) {
      if ((enabled & (1u << p)) != 0 && address_of_pipe(p) == address) return p;
    }
    return std::nullopt;
  };
  // The chip locks onto packets sent to one of its pipes; anything else is only interference.
  if (!pipe_of(packet.address)) {
    return not_heard(Reception::not_received, [&] {
      return std::string("no enabled pipe has address " +
                         address_to_hex(packet.address, packet.address_bytes));
    });
  }
  if (crc_bytes() == 0 || crc_bytes() != packet.crc_bytes) {
    return not_heard(Reception::not_received, [&] {
      return std::string(std::to_string(packet.crc_bytes) + "-byte CRC, chip expects " +
                         std::to_string(crc_bytes()));
    });
  }
  registers_[reg::RPD] = frame->peak_power_dbm > kRpdThresholdDbm ? 1 : 0;
  const auto level = [&] {
    char text[96];
    std::snprintf(text, sizeof text, " (%.1f dBm, worst SINR %.1f dB)", frame->power_dbm,
                  frame->worst_sinr_db);
    return std::string(text);
  };
  if (frame->collided) {
    return not_heard(Reception::collided, [&] {
      char text[64];
      std::snprintf(text, sizeof text, " (C/I %.1f dB, needs %.1f dB)", frame->worst_ci_db,
                    frame->needed_ci_db);
      return "collided with " + frame->interferer + text;
    });
  }
  // From here on the chip sees only what arrived: the address, the control field, the payload and
  // the CRC as the bit errors left them.
  const FrameFields& fields = frame->fields;
  const std::optional<unsigned> pipe = pipe_of(fields.address);
  if (!pipe) {
    return not_heard(Reception::noise, [&] {
      return std::string(std::to_string(frame->bit_errors) + " bit errors, address " +
                         address_to_hex(fields.address, packet.address_bytes) + " matches no pipe" + level());
    });
  }
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << *pipe);
  const bool dynamic =
      (registers_[reg::FEATURE] & bits::FEATURE_EN_DPL) != 0 && (registers_[reg::DYNPD] & bit) != 0;
  if (dynamic) {
    if (fields.length_field > kMaxPayload)
      return not_heard(Reception::noise, [&] { return std::string("payload length above 32 bytes"); });
    // The chip takes the length field at its word: a wrong one puts the CRC elsewhere.
    if (fields.length_field != packet.payload.size())
      return not_heard(Reception::noise,
                       [&] { return std::string("length field corrupted, CRC fails" + level()); });
  } else {
    // With a static width the chip takes RX_PW_Px bytes as the payload: a packet of another length
    // fails its CRC. A width of 0 means the pipe is not used.
    const std::uint8_t width = registers_[reg::RX_PW_P0 + *pipe];
    if (width == 0 || width > kMaxPayload)
      return not_heard(Reception::not_received, [&] {
        return std::string("pipe " + std::to_string(*pipe) + " has no payload width");
      });
    if (packet.payload.size() != width) {
      return not_heard(Reception::not_received, [&] {
        return std::string(std::to_string(packet.payload.size()) + "-byte payload, pipe " +
                           std::to_string(*pipe) + " expects " + std::to_string(width) + " (CRC fails)");
      });
    }
  }
  if (fields.computed_crc != fields.crc) {
    return not_heard(Reception::noise, [&] {
      return std::string(std::to_string(frame->bit_errors) + " bit errors, CRC fails" + level());
    });
  }
  result.crc_escaped = frame->bit_errors > 0;
  if (tracing && result.crc_escaped) {
    result.why = std::to_string(frame->bit_errors) + " bit errors the CRC did not catch" + level();
  }
  if (rx_fifo_.size() >= kFifoDepth) {
    // A full RX FIFO drops the packet and sends no acknowledgement: the transmitter retries.
    return not_heard(Reception::fifo_full, [&] {
      return std::string("RX FIFO full (pipe " + std::to_string(*pipe) + "), no acknowledgement");
    });
  }
  const std::optional<LastPacket>& last = last_packet_[*pipe];
  if (last && last->packet_id == fields.packet_id && last->crc == fields.crc) {
    result.reception = Reception::duplicate;
    trace("chip: " + (packet.label.empty() ? "packet from '" + packet.sender + "'" : packet.label) +
          " is a copy of the last one on pipe " + std::to_string(*pipe) + "; acknowledged again, not stored");
  } else {
    result.reception = Reception::delivered;
    last_packet_[*pipe] = LastPacket{fields.packet_id, fields.crc};
    rx_fifo_.push_back(FifoEntry{*pipe, fields.payload});
    flags_ |= bits::STATUS_RX_DR;
    if (tracing) {
      trace("chip: " + (packet.label.empty() ? "packet from '" + packet.sender + "'" : packet.label) +
            " stored on pipe " + std::to_string(*pipe) + ", RX FIFO " + std::to_string(rx_fifo_.size()) +
            "/3: " + to_hex(fields.payload.data(), fields.payload.size()) +
            (result.crc_escaped ? " (corrupted, CRC matched)" : ""));
    }
    update_irq();
  }

  if ((registers_[reg::EN_AA] & bit) == 0 || fields.no_ack) return result;
  Acknowledgement ack;
  ack.power_dbm = output_power_dbm();
  ack.payload = acknowledgement_payload(*pipe, result.reception == Reception::delivered);
  // Turnaround to TX and the acknowledgement: nothing is heard meanwhile. (The model counts the
  // chip back in RX at the acknowledgement's end, as it counts a retransmission on the air at the
  // end of the retransmit delay: neither side's settling around the retransmission is modelled.)
  deaf_from_ = scheduler_.now();
  deaf_until_ = scheduler_.now() + kSettlingTime +
                air_time(packet.rate, packet.address_bytes, ack.payload.size(), packet.crc_bytes);
  result.ack = ack;
  return result;
}

// ---- report ----

void Nrf24l01p::dump(std::ostream& out) const {
  char line[96];
  out << "nRF24L01+ registers (mode: " << mode_name(mode()) << ", CE " << (ce_ ? "high" : "low") << ", IRQ "
      << (irq_level_ ? "high" : "low") << "):\n";
  for (std::size_t index = 0; index < kRegisterMap.size(); ++index) {
    const auto number = static_cast<std::uint8_t>(index);
    const RadioRegister& info = kRegisterMap[index];
    if (info.kind == RegisterKind::reserved) continue;
    if (info.kind == RegisterKind::address) {
      const auto& bytes = addresses_[address_slot(number)];
      std::string value;
      for (unsigned i = address_bytes(); i-- > 0;) value += to_hex(&bytes[i], 1);
      std::snprintf(line, sizeof line, "  0x%02X %-12s 0x%s\n", number, std::string(info.name).c_str(),
                    value.c_str());
    } else {
      std::snprintf(line, sizeof line, "  0x%02X %-12s 0x%02X\n", number, std::string(info.name).c_str(),
                    read_register_byte(number, 0));
    }
    out << line;
  }
  out << "RX FIFO: " << rx_fifo_.size() << " of " << kFifoDepth
      << (rx_fifo_.empty() ? "\n" : ", oldest first:\n");
  for (const FifoEntry& entry : rx_fifo_) {
    out << "  pipe " << entry.pipe << ", " << entry.payload.size()
        << " bytes: " << to_hex(entry.payload.data(), entry.payload.size()) << '\n';
  }
  out << "TX FIFO: " << tx_fifo_.size() << " of " << kFifoDepth << '\n';
  for (const TxEntry& entry : tx_fifo_) {
    out << "  " << entry.payload.size() << " bytes: " << to_hex(entry.payload.data(), entry.payload.size());
    if (entry.ack_pipe) out << " (acknowledgement payload, pipe " << *entry.ack_pipe << ')';
    if (entry.no_ack) out << " (no acknowledgement)";
    out << '\n';
  }
}

}  // namespace corvane::sim::radio
