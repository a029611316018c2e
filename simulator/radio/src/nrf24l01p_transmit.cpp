// The nRF24L01+ as a primary transmitter (PTX), and the acknowledgement payloads it hands out as a
// primary receiver.
//
// A transmission starts when the chip is powered up and settled, PRIM_RX is clear, CE is high and
// the TX FIFO holds a payload: 130 µs of settling, then the packet on the air. With a NO_ACK
// payload, or with auto-acknowledge off on pipe 0, TX_DS comes at the packet's end. Otherwise the
// chip turns round to receive the acknowledgement on pipe 0 (whose address must be TX_ADDR): it
// takes one that has ended within the retransmit delay (ARD, counted from the packet's end), sets
// TX_DS and stores its payload, if any, as a packet on pipe 0; without one it sends the packet
// again when the delay is over, up to ARC times, and then sets MAX_RT, counts the packet in
// PLOS_CNT and keeps the payload. While MAX_RT is set nothing is sent; once it is cleared a new CE
// pulse sends the payload again.
//
// A CE pulse sends one packet (with its retransmissions); CE held high sends the FIFO until it is
// empty (standby-II). Packets without acknowledgement follow each other without settling: TX mode
// without a break, which the datasheet limits to 4 ms.
#include <algorithm>
#include <cstdio>

#include "corvane/sim/hex.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"

namespace corvane::sim::radio {
namespace {

std::string microseconds(SimTime t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(t) / static_cast<double>(kMicrosecond));
  return text;
}

}  // namespace

Nrf24l01p::TxEntry* Nrf24l01p::next_to_send() {
  for (TxEntry& entry : tx_fifo_) {
    if (!entry.ack_pipe) return &entry;
  }
  return nullptr;
}

void Nrf24l01p::update_observe_tx() {
  registers_[reg::OBSERVE_TX] =
      static_cast<std::uint8_t>((std::min(lost_packets_, 15u) << 4) | std::min(retransmits_, 15u));
}

void Nrf24l01p::start_transmission_if_due() {
  const std::uint8_t config = registers_[reg::CONFIG];
  if (tx_phase_ != TxPhase::idle || !ce_ || (config & bits::CONFIG_PWR_UP) == 0 ||
      (config & bits::CONFIG_PRIM_RX) != 0)
    return;
  if ((flags_ & bits::STATUS_MAX_RT) != 0 || needs_ce_edge_ || next_to_send() == nullptr) return;
  set_tx_phase(TxPhase::settling);
  if (!tx_mode_since_) tx_mode_since_ = scheduler_.now();
  const SimTime on_air = std::max(scheduler_.now(), power_ready_at_) + kSettlingTime;
  if (diagnostics_.enabled(TraceCategory::radio))
    trace("chip: TX settling; the packet goes on the air in " + microseconds(on_air - scheduler_.now()));
  const std::uint64_t run = tx_run_;
  tx_event_at_ = on_air;
  tx_event_ = scheduler_.at(on_air, [this, run] {
    if (run != tx_run_) return;
    // ARC_CNT counts the retransmissions of each payload sent afresh.
    retransmits_ = 0;
    update_observe_tx();
    send_packet();
  });
}

void Nrf24l01p::send_packet() {
  TxEntry* entry = next_to_send();
  const std::optional<DataRate> rate = data_rate();
  if (entry == nullptr || !rate) {
    if (entry != nullptr)
      diagnostics_.warn(
          "nRF24L01+: RF_SETUP selects the reserved data rate (RF_DR_LOW and RF_DR_HIGH); nothing sent");
    stop_transmitting();
    return;
  }
  if (!entry->sent) {
    packet_id_ = static_cast<std::uint8_t>((packet_id_ + 1) & 0x3);
    entry->sent = true;
    ++send_counts_.sent;
  }
  expects_ack_ = !entry->no_ack && (registers_[reg::EN_AA] & 0x01) != 0;
  ++attempt_;
  ++send_counts_.attempts;
  AirPacket packet;
  packet.sender = name_;
  packet.channel = registers_[reg::RF_CH];
  packet.rate = *rate;
  packet.address = tx_address();
  packet.address_bytes = address_bytes();
  packet.crc_bytes = crc_bytes();
  packet.payload = entry->payload;
  packet.packet_id = packet_id_;
  packet.no_ack = entry->no_ack;
  packet.power_dbm = output_power_dbm();
  packet.distance_m = distance_m_;
  packet.origin = this;
  const SimTime duration = packet.duration();
  if (diagnostics_.enabled(TraceCategory::radio)) {
    packet.label = "'" + name_ + "' PID " + std::to_string(packet_id_) + " (attempt " +
                   std::to_string(retransmits_ + 1) + ")";
    trace("chip: TX " + packet.label + " to " + address_to_hex(packet.address, packet.address_bytes) + ", " +
          std::to_string(packet.payload.size()) +
          " bytes: " + to_hex(packet.payload.data(), packet.payload.size()));
  }
  set_tx_phase(TxPhase::sending);
  const std::uint64_t run = tx_run_;
  const unsigned attempt = attempt_;
  if (air_ == nullptr) {
    scheduler_.at(scheduler_.now() + duration, [this, run] { packet_left_air(run, PacketFate{}); });
    return;
  }
  air_->send(
      std::move(packet), [this, run](const PacketFate& fate) { packet_left_air(run, fate); },
      [this, run, attempt](const AckFate& fate) { acknowledgement_ended(run, attempt, fate); });
}

void Nrf24l01p::packet_left_air(std::uint64_t run, const PacketFate& fate) {
  if (run != tx_run_) return;
  if (fate.hearing.reception == Reception::collided) ++send_counts_.collided;
  if (fate.hearing.reception == Reception::noise) ++send_counts_.noise;
  if (!expects_ack_) {
    flags_ |= bits::STATUS_TX_DS;
    packet_done();
    return;
  }
  // Turned round to RX for the acknowledgement until the retransmit delay is over.
  set_tx_phase(TxPhase::awaiting_ack);
  tx_mode_since_.reset();
  const SimTime delay =
      static_cast<SimTime>(((registers_[reg::SETUP_RETR] & bits::SETUP_RETR_ARD) >> 4) + 1) * 250 *
      kMicrosecond;
  retransmit_at_ = scheduler_.now() + delay;
  tx_event_at_ = retransmit_at_;
  tx_event_ = scheduler_.at(retransmit_at_, [this, run] { retransmit_delay_over(run); });
  // An acknowledgement that cannot be over before the delay is never taken: the chip retransmits
  // into it, whatever the receiver does.
  if (fate.ack_end && *fate.ack_end > retransmit_at_) {
    const std::size_t payload = fate.hearing.ack ? fate.hearing.ack->payload.size() : 0;
    diagnostics_.warn(
        "nRF24L01+: the acknowledgement" +
        (payload == 0 ? std::string() : " with a " + std::to_string(payload) + "-byte payload") + " ends " +
        microseconds(*fate.ack_end - retransmit_at_) + " after the retransmit delay (ARD " +
        microseconds(delay) + ") at " + std::string(data_rate() ? name(*data_rate()) : "its data rate") +
        ": the chip retransmits before it can take it; ARD must cover 130 us and the "
        "acknowledgement's air time");
  }
}

void Nrf24l01p::acknowledgement_ended(std::uint64_t run, unsigned attempt, const AckFate& fate) {
  if (run != tx_run_) return;
  const bool in_time =
      attempt == attempt_ && tx_phase_ == TxPhase::awaiting_ack && scheduler_.now() <= retransmit_at_;
  if (fate.reception != Reception::delivered) {
    if (in_time && fate.reception == Reception::collided) ++send_counts_.collided;
    if (in_time && fate.reception == Reception::noise) ++send_counts_.noise;
    if (in_time && diagnostics_.enabled(TraceCategory::radio))
      trace("chip: acknowledgement lost: " + std::string(name(fate.reception)) + ", " + fate.why);
    return;
  }
  if (!in_time) return;  // the chip no longer listens (warned at the packet's end)
  // The chip hears acknowledgements on pipe 0: its address must be TX_ADDR.
  if ((registers_[reg::EN_RXADDR] & 0x01) == 0 || address_of_pipe(0) != tx_address()) {
    diagnostics_.warn(
        "nRF24L01+: acknowledgement from " + address_to_hex(tx_address(), address_bytes()) +
        " not heard: the PTX takes it on pipe 0, which must be enabled with RX_ADDR_P0 = TX_ADDR "
        "(RX_ADDR_P0 is " +
        address_to_hex(address_of_pipe(0), address_bytes()) + ")");
    return;
  }
  if (!fate.payload.empty()) {
    const std::uint8_t feature = registers_[reg::FEATURE];
    const bool dynamic = (feature & bits::FEATURE_EN_DPL) != 0 && (feature & bits::FEATURE_EN_ACK_PAY) != 0 &&
                         (registers_[reg::DYNPD] & 0x01) != 0;
    if (!dynamic) {
      diagnostics_.warn(
          "nRF24L01+: acknowledgement with a " + std::to_string(fate.payload.size()) +
          "-byte payload not heard: taking it needs FEATURE EN_DPL and EN_ACK_PAY and DYNPD DPL_P0");
      return;
    }
    if (rx_fifo_.size() >= kFifoDepth) {
      trace("chip: acknowledgement payload not taken: RX FIFO full");
      return;
    }
    rx_fifo_.push_back(FifoEntry{0, fate.payload});
    flags_ |= bits::STATUS_RX_DR;
  }
  scheduler_.cancel(tx_event_);
  ++send_counts_.acknowledged;
  if (diagnostics_.enabled(TraceCategory::radio))
    trace("chip: acknowledged after " + std::to_string(retransmits_) + " retransmissions");
  flags_ |= bits::STATUS_TX_DS;
  packet_done();
}

void Nrf24l01p::retransmit_delay_over(std::uint64_t run) {
  if (run != tx_run_) return;
  if (retransmits_ < (registers_[reg::SETUP_RETR] & bits::SETUP_RETR_ARC)) {
    ++retransmits_;
    update_observe_tx();
    send_packet();
    return;
  }
  // The payload stays in the TX FIFO; nothing more is sent until MAX_RT is cleared and CE pulses.
  ++lost_packets_;
  ++send_counts_.lost;
  update_observe_tx();
  flags_ |= bits::STATUS_MAX_RT;
  needs_ce_edge_ = true;
  if (diagnostics_.enabled(TraceCategory::radio))
    trace("chip: MAX_RT after " + std::to_string(retransmits_) + " retransmissions");
  set_tx_phase(TxPhase::idle);
  tx_mode_since_.reset();
  update_irq();
}

// TX_DS is set: the payload leaves the FIFO (unless REUSE_TX_PL keeps it) and the next one follows
// while CE is high.
void Nrf24l01p::packet_done() {
  const auto sent = std::find_if(tx_fifo_.begin(), tx_fifo_.end(),
                                 [](const TxEntry& entry) { return !entry.ack_pipe && entry.sent; });
  if (sent != tx_fifo_.end() && !sent->reused) {
    last_sent_ = *sent;
    tx_fifo_.erase(sent);
  }
  update_irq();
  set_tx_phase(TxPhase::idle);
  const bool without_break = !expects_ack_ && ce_ && next_to_send() != nullptr;
  if (tx_mode_since_ && !warned_tx_mode_ && scheduler_.now() - *tx_mode_since_ > kLongestTxMode) {
    warned_tx_mode_ = true;
    diagnostics_.warn("nRF24L01+: in TX mode for " + microseconds(scheduler_.now() - *tx_mode_since_) +
                      " without a break (CE held high, packets without acknowledgement); the chip must not "
                      "stay in TX mode longer than 4 ms");
  }
  if (without_break) {
    // Still in TX mode: the next packet goes at once.
    retransmits_ = 0;
    update_observe_tx();
    send_packet();
    return;
  }
  tx_mode_since_.reset();
  start_transmission_if_due();
}

void Nrf24l01p::set_tx_phase(TxPhase phase) {
  tx_phase_ = phase;
  if (tx_phase_listener_) tx_phase_listener_();
}

std::optional<SimTime> Nrf24l01p::next_transmission() const {
  if (tx_phase_ == TxPhase::settling || tx_phase_ == TxPhase::awaiting_ack) return tx_event_at_;
  return std::nullopt;
}

void Nrf24l01p::stop_transmitting() {
  ++tx_run_;
  scheduler_.cancel(tx_event_);
  set_tx_phase(TxPhase::idle);
  tx_mode_since_.reset();
}

void Nrf24l01p::ce_rose() {
  const std::uint8_t config = registers_[reg::CONFIG];
  if ((config & bits::CONFIG_PRIM_RX) == 0 && (config & bits::CONFIG_PWR_UP) != 0) {
    if ((flags_ & bits::STATUS_MAX_RT) != 0) {
      diagnostics_.warn(
          "nRF24L01+: CE raised while MAX_RT is set; the chip sends nothing until MAX_RT is "
          "cleared (write 1 to STATUS bit 4)");
      return;
    }
    needs_ce_edge_ = false;
  }
  start_transmission_if_due();
}

void Nrf24l01p::ce_fell() {
  // A pulse shorter than 10 µs does not start the transmission it began settling for.
  const SimTime high_for = scheduler_.now() - ce_rose_at_;
  if (tx_phase_ == TxPhase::settling && high_for < kShortestCePulse) {
    diagnostics_.warn("nRF24L01+: CE pulse of " + microseconds(high_for) +
                      " is shorter than the 10 us that starts a transmission; nothing sent");
    stop_transmitting();
  }
}

void Nrf24l01p::reuse_last_payload() {
  if (tx_phase_ != TxPhase::idle) {
    warn_once(
        "REUSE_TX_PL while a packet is being sent; the datasheet forbids turning reuse on or off during "
        "a transmission");
  }
  tx_reuse_ = true;
  const bool kept = std::any_of(tx_fifo_.begin(), tx_fifo_.end(), [](const TxEntry& e) { return e.reused; });
  if (kept || !last_sent_) return;
  if (tx_fifo_.size() >= kFifoDepth) {
    warn_once("REUSE_TX_PL while the TX FIFO is full; the last payload is not put back");
    return;
  }
  TxEntry entry = *last_sent_;
  entry.reused = true;
  tx_fifo_.push_front(std::move(entry));
  start_transmission_if_due();
}

std::vector<std::uint8_t> Nrf24l01p::acknowledgement_payload(unsigned pipe, bool new_packet) {
  const std::uint8_t feature = registers_[reg::FEATURE];
  if ((feature & bits::FEATURE_EN_ACK_PAY) == 0 || (feature & bits::FEATURE_EN_DPL) == 0) return {};
  const auto for_pipe = [pipe](const TxEntry& entry) { return entry.ack_pipe == pipe; };
  // A new packet from the PTX shows that the payload sent with the last acknowledgement arrived: it
  // leaves the FIFO and TX_DS is set. A retransmitted copy gets the same payload again.
  if (new_packet) {
    const auto delivered = std::find_if(tx_fifo_.begin(), tx_fifo_.end(),
                                        [&](const TxEntry& entry) { return for_pipe(entry) && entry.sent; });
    if (delivered != tx_fifo_.end()) {
      tx_fifo_.erase(delivered);
      flags_ |= bits::STATUS_TX_DS;
      update_irq();
    }
  }
  const auto next = std::find_if(tx_fifo_.begin(), tx_fifo_.end(), for_pipe);
  if (next == tx_fifo_.end()) return {};
  next->sent = true;
  return next->payload;
}

}  // namespace corvane::sim::radio
