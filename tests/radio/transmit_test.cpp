// The nRF24L01+ model as a primary transmitter: a second chip on the same air receives its packets
// and acknowledges them; both are driven only through SPI and CE.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "two_chips_fixture.hpp"

namespace corvane::sim::radio::testing {
namespace {

constexpr SimTime us(SimTime n) { return n * kMicrosecond; }
using Mode = Nrf24l01p::Mode;

TEST_F(TwoChips, CePulseSendsAfterTheSettlingAndTheAcknowledgementSetsTxDs) {
  set_up(0x13);  // ARD 500 us, ARC 3
  tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4});
  const SimTime t0 = scheduler.now();
  pulse_ce();
  // 130 us settling, 388 us of packet, the receiver's 130 us turnaround and 260 us acknowledgement.
  struct Step {
    SimTime at;  // after CE rose
    Mode sender_mode;
    bool sender_irq;  // level
    std::size_t received;
  };
  const Step steps[] = {
      {us(100), Mode::tx_settling, true, 0},  {us(130), Mode::tx, true, 0},
      {us(517), Mode::tx, true, 0},           {us(518), Mode::awaiting_ack, true, 1},
      {us(907), Mode::awaiting_ack, true, 1}, {us(908), Mode::standby_1, false, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "at " << step.at / kMicrosecond << " us");
    scheduler.advance_to(t0 + step.at);
    EXPECT_EQ(Nrf24l01p::mode_name(sender.mode()), Nrf24l01p::mode_name(step.sender_mode));
    EXPECT_EQ(sender.irq_level(), step.sender_irq);
    EXPECT_EQ(receiver.rx_fifo().size(), step.received);
  }
  EXPECT_EQ(tx.status(), bits::STATUS_TX_DS | bits::STATUS_RX_P_NO) << "TX_DS, RX FIFO empty";
  EXPECT_EQ(tx.read(reg::FIFO_STATUS), bits::FIFO_STATUS_TX_EMPTY | bits::FIFO_STATUS_RX_EMPTY);
  EXPECT_EQ(tx.read(reg::OBSERVE_TX), 0x00);
  ASSERT_EQ(spy.seen.size(), 1u);
  EXPECT_EQ(spy.seen[0].start, t0 + us(130));
  EXPECT_EQ(spy.seen[0].packet_id, 1);
  EXPECT_EQ(receiver.rx_fifo().front().payload, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(diagnostics.warning_count(), 0u) << log.str();
}

TEST(Transmit, RetransmitsOneDelayAfterEachPacketsEndThenSetsMaxRt) {
  struct Case {
    const char* name;
    std::uint8_t setup_retr;
    std::uint8_t rf_setup;
    std::vector<SimTime> starts;  // after CE rose
    SimTime max_rt_at;
    std::uint8_t observe_tx;
  };
  const Case cases[] = {
      // 2 Mbit/s: a 4-byte packet lasts 48.5 us.
      {"ARD 250 us, ARC 3 at 2 Mbit/s",
       0x03,
       0x0E,
       {us(130), 428'500 * kNanosecond, us(727), 1'025'500 * kNanosecond},
       us(1324),
       0x13},
      {"ARD 1500 us, ARC 1 at 250 kbit/s", 0x51, 0x22, {us(130), us(2018)}, us(3906), 0x11},
      {"ARC 0: the one packet, then MAX_RT", 0x10, 0x22, {us(130)}, us(1018), 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoChipAir bench;
    bench.set_up(c.setup_retr, 4, c.rf_setup);
    bench.receiver.set_ce(false);  // nobody answers
    bench.tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4});
    const SimTime t0 = bench.scheduler.now();
    bench.pulse_ce();
    EXPECT_EQ(bench.until_sender_irq() + us(15), c.max_rt_at);
    std::vector<SimTime> starts;
    for (const AirSpy::Seen& seen : bench.spy.seen) {
      starts.push_back(seen.start - t0);
      EXPECT_EQ(seen.packet_id, 1) << "a retransmission keeps the PID";
    }
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(bench.tx.status(), bits::STATUS_MAX_RT | bits::STATUS_RX_P_NO);
    EXPECT_EQ(bench.tx.read(reg::OBSERVE_TX), c.observe_tx);
    EXPECT_EQ(bench.tx.read(reg::FIFO_STATUS), bits::FIFO_STATUS_RX_EMPTY) << "the payload stays";
  }
}

TEST_F(TwoChips, MaxRtHoldsThePayloadUntilClearedAndTheNextCePulseSendsItAgain) {
  set_up(0x11);  // ARD 500 us, ARC 1
  receiver.set_ce(false);
  tx.load(cmd::W_TX_PAYLOAD, {5, 5, 5, 5});
  pulse_ce();
  until_sender_irq();
  ASSERT_EQ(spy.seen.size(), 2u);

  pulse_ce();  // MAX_RT still set: nothing goes
  advance(5 * kMillisecond);
  EXPECT_EQ(spy.seen.size(), 2u);
  EXPECT_NE(log.str().find("CE raised while MAX_RT is set"), std::string::npos) << log.str();

  tx.write(reg::STATUS, bits::STATUS_MAX_RT);
  advance(5 * kMillisecond);
  EXPECT_EQ(spy.seen.size(), 2u) << "clearing MAX_RT alone sends nothing";
  receiver.set_ce(true);
  advance(kSettlingTime);
  pulse_ce();
  until_sender_irq();
  ASSERT_EQ(spy.seen.size(), 3u);
  EXPECT_EQ(spy.seen[2].packet_id, 1) << "the same payload keeps its PID";
  EXPECT_EQ(tx.status(), bits::STATUS_TX_DS | bits::STATUS_RX_P_NO);
  EXPECT_EQ(tx.read(reg::OBSERVE_TX), 0x10) << "PLOS_CNT 1 from the lost attempt, ARC_CNT 0";
  tx.write(reg::RF_CH, 60);
  EXPECT_EQ(tx.read(reg::OBSERVE_TX), 0x00) << "writing RF_CH resets PLOS_CNT";
}

TEST_F(TwoChips, PowerDownCutsTheExchangeShortAndKeepsThePayload) {
  set_up(0x13);
  receiver.set_ce(false);
  tx.load(cmd::W_TX_PAYLOAD, {6, 6, 6, 6});
  pulse_ce();
  advance(us(600));  // the packet has ended; the chip waits for its acknowledgement
  ASSERT_EQ(Nrf24l01p::mode_name(sender.mode()), Nrf24l01p::mode_name(Mode::awaiting_ack));
  tx.write(reg::CONFIG, bits::CONFIG_EN_CRC);
  advance(10 * kMillisecond);
  EXPECT_EQ(spy.seen.size(), 1u) << "no retransmission after power-down";
  EXPECT_EQ(tx.status() & bits::STATUS_IRQ_FLAGS, 0) << "neither TX_DS nor MAX_RT";
  EXPECT_EQ(tx.read(reg::FIFO_STATUS), bits::FIFO_STATUS_RX_EMPTY) << "the payload is still there";

  tx.write(reg::CONFIG, bits::CONFIG_EN_CRC | bits::CONFIG_PWR_UP);
  advance(2 * kMillisecond);
  pulse_ce();
  until_sender_irq();
  EXPECT_EQ(spy.seen.size(), 5u) << "sent again from the start, with its retransmissions";
  EXPECT_EQ(tx.status() & bits::STATUS_IRQ_FLAGS, bits::STATUS_MAX_RT);
}

// The receiver answers at -18 dBm from 178 m: its acknowledgements arrive far below the
// sensitivity while the sender's packets at 0 dBm arrive 9 dB above it.
TEST_F(TwoChips, LostAcknowledgementsBringRetransmissionsTheReceiverStoresOnce) {
  sender.place(178.0);
  set_up(0x13, 4, 0x26);
  receiver.set_ce(false);
  rx.write(reg::RF_SETUP, 0x20);
  receiver.set_ce(true);
  advance(kSettlingTime);
  tx.load(cmd::W_TX_PAYLOAD, {7, 7, 7, 7});
  pulse_ce();
  until_sender_irq();
  EXPECT_EQ(tx.status() & bits::STATUS_IRQ_FLAGS, bits::STATUS_MAX_RT);
  EXPECT_EQ(tx.read(reg::OBSERVE_TX), 0x13);
  EXPECT_EQ(spy.seen.size(), 4u);
  EXPECT_EQ(receiver.rx_fifo().size(), 1u) << "the copies are acknowledged, not stored";
}

TEST_F(TwoChips, TxFifoHoldsThreePayloadsAndCeHeldHighSendsThemAll) {
  set_up(0x13);
  struct Load {
    std::uint8_t tx_full;      // STATUS TX_FULL after the write
    std::uint8_t fifo_status;  // FIFO_STATUS after the write
  };
  const Load loads[] = {
      {0, bits::FIFO_STATUS_RX_EMPTY},
      {0, bits::FIFO_STATUS_RX_EMPTY},
      {bits::STATUS_TX_FULL, bits::FIFO_STATUS_TX_FULL | bits::FIFO_STATUS_RX_EMPTY},
  };
  EXPECT_EQ(tx.read(reg::FIFO_STATUS), bits::FIFO_STATUS_TX_EMPTY | bits::FIFO_STATUS_RX_EMPTY);
  std::uint8_t value = 1;
  for (const Load& load : loads) {
    SCOPED_TRACE(::testing::Message() << "payload " << unsigned{value});
    tx.load(cmd::W_TX_PAYLOAD, Bytes(4, value++));
    EXPECT_EQ(tx.status() & bits::STATUS_TX_FULL, load.tx_full);
    EXPECT_EQ(tx.read(reg::FIFO_STATUS), load.fifo_status);
  }
  const SimTime t0 = scheduler.now();
  sender.set_ce(true);
  advance(5 * kMillisecond);
  // Each packet after the previous acknowledgement and a new settling: 388 + 390 + 130 us apart.
  EXPECT_EQ(spy.starts(), (std::vector<SimTime>{t0 + us(130), t0 + us(1038), t0 + us(1946)}));
  EXPECT_EQ(Nrf24l01p::mode_name(sender.mode()), Nrf24l01p::mode_name(Mode::standby_2));
  EXPECT_EQ(tx.read(reg::FIFO_STATUS), bits::FIFO_STATUS_TX_EMPTY | bits::FIFO_STATUS_RX_EMPTY);
  ASSERT_EQ(receiver.rx_fifo().size(), 3u);
  for (std::uint8_t k = 0; k < 3; ++k) EXPECT_EQ(receiver.rx_fifo()[k].payload, Bytes(4, k + 1));

  tx.load(cmd::W_TX_PAYLOAD, Bytes(4, 9));  // standby-II: a new payload goes after the settling
  rx.transact({cmd::FLUSH_RX});
  advance(us(129));
  EXPECT_EQ(spy.seen.size(), 3u);
  advance(us(1));
  EXPECT_EQ(Nrf24l01p::mode_name(sender.mode()), Nrf24l01p::mode_name(Mode::tx));
  EXPECT_EQ(diagnostics.warning_count(), 0u) << log.str();
}

TEST_F(TwoChips, ReusedPayloadGoesAgainWithItsPidUntilANewPayloadIsWritten) {
  set_up(0x13);
  tx.load(cmd::W_TX_PAYLOAD, {9, 9, 9, 9});
  pulse_ce();
  until_sender_irq();
  tx.clear_flags();
  EXPECT_EQ(tx.read(reg::FIFO_STATUS) & bits::FIFO_STATUS_TX_REUSE, 0);

  tx.transact({cmd::REUSE_TX_PL});
  EXPECT_EQ(tx.read(reg::FIFO_STATUS) & bits::FIFO_STATUS_TX_REUSE, bits::FIFO_STATUS_TX_REUSE);
  for (int round = 0; round < 2; ++round) {
    pulse_ce();
    EXPECT_LT(until_sender_irq(), kMillisecond);
    EXPECT_EQ(tx.status() & bits::STATUS_IRQ_FLAGS, bits::STATUS_TX_DS);
    tx.clear_flags();
  }
  tx.load(cmd::W_TX_PAYLOAD, {8, 8, 8, 8});
  EXPECT_EQ(tx.read(reg::FIFO_STATUS) & bits::FIFO_STATUS_TX_REUSE, 0) << "a new payload ends the reuse";
  pulse_ce();
  until_sender_irq();

  std::vector<int> pids;
  for (const AirSpy::Seen& seen : spy.seen) pids.push_back(seen.packet_id);
  EXPECT_EQ(pids, (std::vector<int>{1, 1, 1, 2}));
  ASSERT_EQ(receiver.rx_fifo().size(), 2u) << "the reused copies are acknowledged as duplicates";
  EXPECT_EQ(receiver.rx_fifo().back().payload, (Bytes{8, 8, 8, 8}));
  EXPECT_EQ(tx.read(reg::FIFO_STATUS), bits::FIFO_STATUS_TX_EMPTY | bits::FIFO_STATUS_RX_EMPTY);
}

TEST(Transmit, PacketsWithoutAcknowledgementSetTxDsAtTheirEnd) {
  struct Case {
    const char* name;
    std::uint8_t feature;
    std::uint8_t sender_en_aa;
    std::uint8_t command;
    SimTime tx_ds_at;  // after CE rose
    bool no_ack_on_air;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"W_TX_PAYLOAD_NOACK with EN_DYN_ACK", bits::FEATURE_EN_DYN_ACK, 0x3F, cmd::W_TX_PAYLOAD_NOACK, us(518),
       true, ""},
      {"W_TX_PAYLOAD_NOACK without EN_DYN_ACK asks for one", 0, 0x3F, cmd::W_TX_PAYLOAD_NOACK, us(908), false,
       "used while FEATURE 0x01 is off"},
      {"auto-acknowledge off on the sender's pipe 0", 0, 0x3E, cmd::W_TX_PAYLOAD, us(518), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoChipAir bench;
    bench.set_up(0x13, 4, 0x22, c.feature);
    bench.tx.write(reg::EN_AA, c.sender_en_aa);
    bench.tx.load(c.command, {3, 3, 3, 3});
    const SimTime t0 = bench.scheduler.now();
    bench.pulse_ce();
    EXPECT_EQ(bench.until_sender_irq() + us(15), c.tx_ds_at);
    EXPECT_EQ(bench.tx.status() & bits::STATUS_IRQ_FLAGS, bits::STATUS_TX_DS);
    ASSERT_EQ(bench.spy.seen.size(), 1u);
    EXPECT_EQ(bench.spy.seen[0].start, t0 + us(130));
    EXPECT_EQ(bench.spy.seen[0].no_ack, c.no_ack_on_air);
    EXPECT_EQ(bench.receiver.rx_fifo().size(), 1u);
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(bench.diagnostics.warning_count(), 0u) << bench.log.str();
    } else {
      EXPECT_NE(bench.log.str().find(c.warning), std::string::npos) << bench.log.str();
    }
  }
}

TEST_F(TwoChips, DynamicPayloadsArriveWithTheirOwnLength) {
  set_up(0x13, 0);
  const Bytes payloads[] = {{0x42}, {1, 2, 3, 4, 5, 6, 7}, Bytes(32, 0xEE)};
  for (const Bytes& payload : payloads) {
    SCOPED_TRACE(payload.size());
    tx.load(cmd::W_TX_PAYLOAD, payload);
    pulse_ce();
    until_sender_irq();
    EXPECT_EQ(tx.status() & bits::STATUS_IRQ_FLAGS, bits::STATUS_TX_DS);
    tx.clear_flags();
    EXPECT_EQ(rx.read_dynamic_payload(), payload);
  }
  EXPECT_EQ(diagnostics.warning_count(), 0u) << log.str();
}

TEST_F(TwoChips, StaticWidthReceiverDoesNotHearAnotherLength) {
  set_up(0x13, 4);
  tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4, 5, 6, 7});
  pulse_ce();
  until_sender_irq();
  EXPECT_EQ(tx.status() & bits::STATUS_IRQ_FLAGS, bits::STATUS_MAX_RT);
  EXPECT_TRUE(receiver.rx_fifo().empty());
}

TEST_F(TwoChips, AcknowledgementCarriesTheReceiversPayloadUntilTheNextPacketConfirmsIt) {
  set_up(0x13, 0, 0x22, bits::FEATURE_EN_ACK_PAY);
  rx.load(cmd::W_ACK_PAYLOAD | 0, {0xAB, 0xCD});
  tx.load(cmd::W_TX_PAYLOAD, {1});
  pulse_ce();
  // 130 us settling, 292 us packet, 130 us turnaround, 324 us acknowledgement with 2 bytes.
  EXPECT_EQ(until_sender_irq() + us(15), us(876));
  EXPECT_EQ(tx.status(), bits::STATUS_TX_DS | bits::STATUS_RX_DR) << "RX_DR on pipe 0";
  EXPECT_EQ(tx.read_dynamic_payload(), (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(receiver.tx_fifo_size(), 1u) << "kept until the sender shows it arrived";
  EXPECT_EQ(rx.status() & bits::STATUS_TX_DS, 0);
  tx.clear_flags();

  tx.load(cmd::W_TX_PAYLOAD, {2});
  pulse_ce();
  until_sender_irq();
  EXPECT_EQ(rx.status() & bits::STATUS_TX_DS, bits::STATUS_TX_DS) << "the new packet confirms the payload";
  EXPECT_EQ(receiver.tx_fifo_size(), 0u);
  EXPECT_EQ(tx.status(), bits::STATUS_TX_DS | bits::STATUS_RX_P_NO) << "an empty acknowledgement this time";
  EXPECT_EQ(diagnostics.warning_count(), 0u) << log.str();
}

TEST(Transmit, WarnsAboutTransmitterMisuse) {
  struct Case {
    const char* name;
    std::function<void(TwoChipAir&)> act;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"CE pulse shorter than 10 us",
       [](TwoChipAir& b) {
         b.set_up(0x13);
         b.tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4});
         b.pulse_ce(us(5));
         b.advance(2 * kMillisecond);
         EXPECT_TRUE(b.spy.seen.empty());
       },
       "CE pulse of 5.0 us is shorter than the 10 us"},
      {"payload written to a full TX FIFO",
       [](TwoChipAir& b) {
         b.set_up(0x13);
         for (int k = 0; k < 4; ++k) b.tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4});
       },
       "W_TX_PAYLOAD while the TX FIFO is full"},
      {"TX mode over 4 ms without a break",
       [](TwoChipAir& b) {
         b.set_up(0x13, 32, 0x22, bits::FEATURE_EN_DYN_ACK);
         for (int k = 0; k < 3; ++k) b.tx.load(cmd::W_TX_PAYLOAD_NOACK, Bytes(32, 1));
         b.sender.set_ce(true);
         b.advance(us(1500));
         b.tx.load(cmd::W_TX_PAYLOAD_NOACK, Bytes(32, 2));
         b.advance(5 * kMillisecond);
         EXPECT_EQ(b.spy.seen.size(), 4u);
       },
       "the chip must not stay in TX mode longer than 4 ms"},
      {"retransmit delay too short for an acknowledgement payload at 250 kbit/s",
       [](TwoChipAir& b) {
         b.set_up(0x13, 0, 0x22, bits::FEATURE_EN_ACK_PAY);
         b.rx.load(cmd::W_ACK_PAYLOAD | 0, Bytes(8, 0xAA));  // 130 + 516 us > 500 us
         b.tx.load(cmd::W_TX_PAYLOAD, {1});
         b.pulse_ce();
         b.until_sender_irq();
         EXPECT_EQ(b.tx.status() & bits::STATUS_IRQ_FLAGS, bits::STATUS_MAX_RT);
       },
       "with a 8-byte payload ends 146.0 us after the retransmit delay (ARD 500.0 us) at 250kbps"},
      {"acknowledgement address missing on pipe 0",
       [](TwoChipAir& b) {
         b.set_up(0x13);
         b.tx.transact({w_register(reg::TX_ADDR), 1, 2, 3, 4, 5});
         b.receiver.set_ce(false);
         b.rx.transact({w_register(reg::RX_ADDR_P0), 1, 2, 3, 4, 5});
         b.receiver.set_ce(true);
         b.advance(kSettlingTime);
         b.tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4});
         b.pulse_ce();
         b.until_sender_irq();
         EXPECT_EQ(b.receiver.rx_fifo().size(), 1u);
         EXPECT_EQ(b.tx.status() & bits::STATUS_IRQ_FLAGS, bits::STATUS_MAX_RT);
       },
       "which must be enabled with RX_ADDR_P0 = TX_ADDR (RX_ADDR_P0 is E7E7E7E7E7)"},
      {"acknowledgement payload to a sender without EN_ACK_PAY",
       [](TwoChipAir& b) {
         b.set_up(0x13, 0, 0x22, bits::FEATURE_EN_ACK_PAY);
         b.tx.write(reg::FEATURE, bits::FEATURE_EN_DPL);
         b.rx.load(cmd::W_ACK_PAYLOAD | 0, {0x77});
         b.tx.load(cmd::W_TX_PAYLOAD, {1});
         b.pulse_ce();
         b.until_sender_irq();
         EXPECT_EQ(b.tx.status() & bits::STATUS_IRQ_FLAGS, bits::STATUS_MAX_RT);
       },
       "acknowledgement with a 1-byte payload not heard: taking it needs FEATURE EN_DPL and EN_ACK_PAY"},
      {"REUSE_TX_PL during a transmission",
       [](TwoChipAir& b) {
         b.set_up(0x13);
         b.tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4});
         b.pulse_ce();
         b.advance(us(200));  // on the air
         b.tx.transact({cmd::REUSE_TX_PL});
       },
       "REUSE_TX_PL while a packet is being sent"},
      {"an acknowledged exchange is clean",
       [](TwoChipAir& b) {
         b.set_up(0x13);
         b.tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4});
         b.pulse_ce();
         b.until_sender_irq();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoChipAir bench;
    c.act(bench);
    // A mistake repeated on every attempt is printed once and counted.
    const std::string text = bench.log.str();
    std::size_t printed = 0;
    for (std::size_t at = text.find("warning:"); at != std::string::npos; at = text.find("warning:", at + 1))
      ++printed;
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(printed, 0u) << text;
    } else {
      EXPECT_EQ(printed, 1u) << text;
      EXPECT_NE(text.find(c.warning), std::string::npos) << text;
    }
  }
}

// Radios stand on spokes around the centre: the path between two of them is the sum of their
// distances. RPD tells whether the packet arrived above -64 dBm: 0 dBm less 40 dB at 1 m and
// 20 dB per decade reaches -64 dBm at 15.85 m.
TEST(Transmit, PathBetweenTwoRadiosIsTheSumOfTheirDistancesFromTheCentre) {
  struct Case {
    double receiver_m;
    double sender_m;
    bool scripted;  // a scripted transmitter's packet instead of the sender chip's
    std::uint8_t rpd;
  };
  const Case cases[] = {{0, 15, false, 1}, {0, 16, false, 0}, {10, 5, false, 1}, {10, 6.5, false, 0},
                        {8, 8, false, 0},  {10, 5, true, 1},  {10, 6.5, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "receiver at " << c.receiver_m << " m, "
                 << (c.scripted ? "scripted transmitter" : "sender chip") << " at " << c.sender_m << " m");
    TwoChipAir bench;
    bench.receiver.place(c.receiver_m);
    bench.sender.place(c.sender_m);
    bench.set_up(0x13, 4, 0x26);  // 0 dBm
    if (c.scripted) {
      AirPacket packet = RadioFixture::packet_to(kPipe0, {1, 2, 3, 4});
      packet.distance_m = c.sender_m;
      bench.air.send(packet, {});
      bench.advance(2 * kMillisecond);
    } else {
      bench.tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4});
      bench.pulse_ce();
      bench.until_sender_irq();
    }
    ASSERT_EQ(bench.receiver.rx_fifo().size(), 1u);
    EXPECT_EQ(bench.rx.read(reg::RPD), c.rpd);
  }
}

}  // namespace
}  // namespace corvane::sim::radio::testing
