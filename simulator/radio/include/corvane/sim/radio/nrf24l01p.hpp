// The Nordic nRF24L01+ transceiver as the MCU sees it: an SPI device (CSN edges, one byte in and
// one out), the CE input and the active-low IRQ output; and as the air sees it: a primary receiver
// that hears, stores and acknowledges packets, and a primary transmitter that sends them.
//
// Modelled: the register file with its reset values and writable bits, every SPI command, the
// 3-deep RX FIFO shared by the six pipes, the 3-deep TX FIFO, the IRQ flags and masks, power-down,
// standby-I, standby-II, RX and TX mode with their timings (1.5 ms power-up, 130 µs settling), the
// pipe address matching on the address as it arrived, the CRC computed over what arrived, static
// and dynamic payload lengths, the automatic acknowledgement at RF_SETUP's output power (deaf while
// it turns round and sends it) with its acknowledgement payload, the duplicate rule (same PID and
// CRC as the last packet on the pipe: acknowledged again, not stored) and the received power
// detector (RPD).
// As a PTX (nrf24l01p_transmit.cpp): a CE pulse of at least 10 µs, or CE held high, sends the TX
// FIFO after the 130 µs settling; Enhanced ShockBurst waits for the acknowledgement until the
// retransmit delay (ARD, counted from the packet's end) and retransmits up to ARC times; TX_DS,
// MAX_RT, OBSERVE_TX, REUSE_TX_PL and W_TX_PAYLOAD_NOACK as the datasheet gives them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/nrf24l01p_registers.hpp"
#include "corvane/sim/scheduler.hpp"
#include "corvane/sim/spi_device.hpp"

namespace corvane::sim::radio {

inline constexpr SimTime kPowerUpTime = 1500 * kMicrosecond;  // power down to standby-I
inline constexpr std::size_t kFifoDepth = 3;
inline constexpr SimTime kShortestCePulse = 10 * kMicrosecond;  // starts a transmission
inline constexpr SimTime kLongestTxMode = 4 * kMillisecond;     // TX mode without a break

class Nrf24l01p final : public SpiDevice, public AirReceiver {
 public:
  enum class Mode : std::uint8_t {
    power_down,
    powering_up,
    standby_1,
    standby_2,  // PTX with CE high and nothing to send
    rx_settling,
    rx,
    tx_settling,
    tx,
    awaiting_ack,  // PTX between its packet and the acknowledgement or the retransmission
  };

  struct FifoEntry {
    unsigned pipe = 0;
    std::vector<std::uint8_t> payload;
  };

  Nrf24l01p(Scheduler& scheduler, Diagnostics& diagnostics);

  // Power-on reset: every register at its reset value, FIFOs empty, powered down.
  void reset();

  // SpiDevice: CSN edges and one byte per frame.
  void chip_select(bool selected) override;
  std::uint8_t exchange(std::uint8_t mosi) override;

  // The CE input.
  void set_ce(bool high);
  bool ce() const { return ce_; }

  // The IRQ output: low (false) while an interrupt flag is set that CONFIG does not mask.
  bool irq_level() const { return irq_level_; }
  void on_irq_change(std::function<void(bool level)> listener) { irq_listener_ = std::move(listener); }
  // Told whenever the transmit side moves on (settling, on the air, waiting for the acknowledgement,
  // done): mode() may have changed although no pin or command did.
  void on_transmit_step(std::function<void()> listener) { tx_phase_listener_ = std::move(listener); }

  // AirReceiver: the channel and rate it is set to, and a packet that ended on the air just now.
  std::optional<Tuning> tuning() const override;
  Hearing hear(const AirPacket& packet, const ReceivedFrame* frame) override;
  void attached_to(Air& air) override { air_ = &air; }
  double distance_m() const override { return distance_m_; }

  // Where the chip stands on the air (metres from the centre, see air_paths.hpp) and how traces
  // and the packets it sends name it.
  void place(double distance_m) { distance_m_ = distance_m; }
  void set_sender_name(std::string name) { name_ = std::move(name); }
  const std::string& sender_name() const { return name_; }

  // RF_SETUP's RF_PWR as dBm: 0, -6, -12 or -18.
  int output_power_dbm() const;

  // Inspection, for the simulator's report and for tests. Multi-byte registers as a number whose
  // lowest byte is the register's first byte.
  std::uint8_t register_value(std::uint8_t number) const;
  std::uint64_t address_of_pipe(unsigned pipe) const;
  std::uint64_t tx_address() const;
  unsigned address_bytes() const;
  Mode mode() const;
  bool listening() const { return mode() == Mode::rx; }
  const std::deque<FifoEntry>& rx_fifo() const { return rx_fifo_; }
  std::size_t tx_fifo_size() const { return tx_fifo_.size(); }
  // The PID the chip put in its last packet.
  std::uint8_t packet_id() const { return packet_id_; }
  // When the chip puts its next packet on the air, if it has decided to: the end of its TX settling,
  // or of the retransmit delay it waits out for an acknowledgement. Nothing else starts a packet
  // sooner than 130 us after a command or a CE edge.
  std::optional<SimTime> next_transmission() const;

  // What the chip sent as a PTX, for the summary: payloads, packets on the air (retransmissions
  // included), their fates at the receiver and of the acknowledgements coming back.
  struct SendCounts {
    std::uint64_t sent = 0;
    std::uint64_t attempts = 0;
    std::uint64_t collided = 0;  // the packet, or its acknowledgement on the way back
    std::uint64_t noise = 0;     // likewise
    std::uint64_t acknowledged = 0;
    std::uint64_t lost = 0;  // MAX_RT
  };
  const SendCounts& send_counts() const { return send_counts_; }
  // When PWR_UP last went from 0 to 1, if it ever did.
  std::optional<SimTime> powered_up_at() const { return powered_up_at_; }

  // Every register with its name and value, the mode and both FIFOs' contents.
  void dump(std::ostream& out) const;

  static std::string_view register_name(std::uint8_t number);
  static std::string_view mode_name(Mode mode);

 private:
  std::uint8_t read_register_byte(std::uint8_t number, unsigned index) const;
  void write_register_byte(std::uint8_t number, unsigned index, std::uint8_t value);
  void begin_command(std::uint8_t command);
  std::uint8_t command_byte(std::uint8_t mosi);
  void end_command();
  void config_changed(std::uint8_t previous);
  void update_rx_request();
  void update_irq();
  std::uint8_t status() const;
  std::uint8_t fifo_status() const;
  unsigned crc_bytes() const;
  std::optional<DataRate> data_rate() const;
  void latch_rpd();
  bool register_is_multibyte(std::uint8_t number) const;
  std::string describe_command() const;
  void trace(const std::string& message) const;
  void warn_once(const std::string& message);

  // nrf24l01p_transmit.cpp: the PTX side.
  struct TxEntry;
  TxEntry* next_to_send();
  void start_transmission_if_due();
  void send_packet();
  void packet_left_air(std::uint64_t run, const PacketFate& fate);
  void acknowledgement_ended(std::uint64_t run, unsigned attempt, const AckFate& fate);
  void retransmit_delay_over(std::uint64_t run);
  void packet_done();
  void stop_transmitting();
  void ce_rose();
  void ce_fell();
  void reuse_last_payload();
  void update_observe_tx();
  // The payload that rides on the acknowledgement of a packet on `pipe` (empty if none).
  std::vector<std::uint8_t> acknowledgement_payload(unsigned pipe, bool new_packet);

  Scheduler& scheduler_;
  Diagnostics& diagnostics_;

  std::array<std::uint8_t, 32> registers_{};                // single-byte registers
  std::array<std::array<std::uint8_t, 5>, 3> addresses_{};  // RX_ADDR_P0, RX_ADDR_P1, TX_ADDR
  std::uint8_t flags_ = 0;                                  // RX_DR, TX_DS, MAX_RT
  std::deque<FifoEntry> rx_fifo_;
  struct TxEntry {
    std::vector<std::uint8_t> payload;
    std::optional<unsigned> ack_pipe;  // W_ACK_PAYLOAD
    bool no_ack = false;
    bool sent = false;    // on the air at least once (a data payload), or out with an acknowledgement
    bool reused = false;  // put back by REUSE_TX_PL
  };
  std::deque<TxEntry> tx_fifo_;
  bool tx_reuse_ = false;
  std::optional<TxEntry> last_sent_;  // the payload REUSE_TX_PL sends again

  // The PTX side. A run is one stretch of work that power-down or reset may cut off: outcomes of an
  // earlier run are ignored.
  enum class TxPhase : std::uint8_t { idle, settling, sending, awaiting_ack };
  TxPhase tx_phase_ = TxPhase::idle;
  void set_tx_phase(TxPhase phase);
  std::function<void()> tx_phase_listener_;
  std::uint64_t tx_run_ = 0;
  Scheduler::EventId tx_event_ = 0;  // the end of the settling or of the retransmit delay
  unsigned attempt_ = 0;             // sends of the packet on the air, for matching acknowledgements
  bool expects_ack_ = false;
  SimTime retransmit_at_ = 0;  // the acknowledgement must have ended by then
  std::uint8_t packet_id_ = 0;
  unsigned retransmits_ = 0;    // OBSERVE_TX ARC_CNT
  unsigned lost_packets_ = 0;   // OBSERVE_TX PLOS_CNT
  bool needs_ce_edge_ = false;  // after MAX_RT, a new CE pulse sends the payload again
  SimTime ce_rose_at_ = 0;
  std::optional<SimTime> tx_mode_since_;  // TX mode without a break since then
  bool warned_tx_mode_ = false;
  double distance_m_ = 0.0;
  SimTime tx_event_at_ = 0;  // when tx_event_ is due
  SendCounts send_counts_;
  std::string name_ = "chip";
  // Per pipe, the packet ID and CRC of the last packet stored: a retransmission whose
  // acknowledgement was lost comes again with both unchanged and is acknowledged but not stored.
  struct LastPacket {
    std::uint8_t packet_id = 0;
    std::uint16_t crc = 0;
  };
  std::array<std::optional<LastPacket>, 6> last_packet_;
  // While it turns round, sends an acknowledgement and turns back, the chip hears nothing.
  SimTime deaf_from_ = 0;
  SimTime deaf_until_ = 0;
  Air* air_ = nullptr;

  bool ce_ = false;
  bool irq_level_ = true;
  std::function<void(bool)> irq_listener_;
  std::optional<SimTime> powered_up_at_;
  SimTime power_ready_at_ = 0;
  std::optional<SimTime> rx_requested_at_;  // since PWR_UP, PRIM_RX and CE have all been set

  // The transaction in progress.
  bool selected_ = false;
  unsigned byte_count_ = 0;  // bytes clocked since CSN fell
  std::uint8_t command_ = 0;
  std::uint8_t status_at_command_ = 0;
  std::vector<std::uint8_t> data_;  // data bytes in (writes) or out (reads)
  bool warned_this_transaction_ = false;
};

}  // namespace corvane::sim::radio
