// Air times, acknowledgements and the Enhanced ShockBurst transmitters of the scenarios.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "air_transmitter.hpp"
#include "corvane/sim/radio/transmitter.hpp"
#include "radio_fixture.hpp"

namespace corvane::sim::radio::testing {
namespace {

TEST(AirTime, FollowsTheFrameFormatAndDataRate) {
  struct Case {
    const char* name;
    DataRate rate;
    unsigned address_bytes;
    std::size_t payload_bytes;
    unsigned crc_bytes;
    SimTime expected;
  };
  const Case cases[] = {
      // (8 preamble + 40 address + 9 control + 256 payload + 8 CRC) bits * 4 us
      {"32 bytes, 5-byte address, 1-byte CRC at 250 kbit/s", DataRate::kbps250, 5, 32, 1,
       1284 * kMicrosecond},
      {"acknowledgement at 250 kbit/s", DataRate::kbps250, 5, 0, 1, 260 * kMicrosecond},
      {"32 bytes, 2-byte CRC at 1 Mbit/s", DataRate::mbps1, 5, 32, 2, 329 * kMicrosecond},
      {"empty payload, 3-byte address at 2 Mbit/s", DataRate::mbps2, 3, 0, 1, 24'500 * kNanosecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(air_time(c.rate, c.address_bytes, c.payload_bytes, c.crc_bytes), c.expected);
  }
}

using AirWithChip = RadioFixture;

TEST_F(AirWithChip, AcknowledgementArrivesAfterTheTurnaroundAndItsAirTime) {
  listen_like_the_firmware();
  const SimTime start = scheduler.now();
  std::optional<SimTime> acknowledged_at;
  bool outcome_seen = false;
  air.send(packet_to(kPipe0), [&](const PacketFate& fate) {
    outcome_seen = true;
    acknowledged_at = fate.ack_end;
    EXPECT_EQ(scheduler.now(), start + 1284 * kMicrosecond) << "outcome at the end of the packet";
  });
  advance(2 * kMillisecond);
  ASSERT_TRUE(outcome_seen);
  ASSERT_TRUE(acknowledged_at.has_value());
  EXPECT_EQ(*acknowledged_at, start + (1284 + 130 + 260) * kMicrosecond);
}

TransmitterConfig transmitter_to(std::uint64_t address) {
  TransmitterConfig config = test_support::firmware_air_transmitter("tx", address, 10 * kMillisecond);
  config.retransmit_count = 3;
  return config;
}

TEST_F(AirWithChip, TransmitterRetriesUntilAcknowledgedOrOutOfRetries) {
  struct Case {
    const char* name;
    bool chip_listens;
    bool auto_ack;
    unsigned delay_code;
    unsigned count;
    unsigned attempts, acknowledged, lost;
    std::size_t stored;
  };
  const Case cases[] = {
      {"acknowledged at the first attempt", true, true, 1, 3, 3, 3, 0, 3},
      {"nobody listens: three retransmissions, then lost", false, true, 1, 1, 4, 0, 1, 0},
      // Without acknowledgement a packet the receiver did not hear counts as lost.
      {"without auto-acknowledge each packet goes once", false, false, 1, 2, 2, 0, 2, 0},
      // ARD 250 us is shorter than the 130 us turnaround plus the 260 us acknowledgement: the
      // transmitter never sees it, and the receiver keeps only the first copy (the others reach it
      // while it is still sending the acknowledgement).
      {"retransmit delay too short for the acknowledgement", true, true, 0, 1, 4, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scheduler local_scheduler;
    Diagnostics local_diagnostics;
    Nrf24l01p local_chip(local_scheduler, local_diagnostics);
    Air local_air(local_scheduler, local_diagnostics);
    local_air.attach(local_chip);
    if (c.chip_listens) {
      local_chip.chip_select(true);
      for (std::uint8_t byte : {0x25, 60}) local_chip.exchange(byte);
      local_chip.chip_select(false);
      for (std::uint8_t pipe = 0; pipe < 6; ++pipe) {
        local_chip.chip_select(true);
        local_chip.exchange(0x31 + pipe);
        local_chip.exchange(32);
        local_chip.chip_select(false);
      }
      for (const Bytes& write : {Bytes{0x26, 0x22}, Bytes{0x20, 0x0B}}) {
        local_chip.chip_select(true);
        for (std::uint8_t byte : write) local_chip.exchange(byte);
        local_chip.chip_select(false);
      }
      local_chip.set_ce(true);
    }
    TransmitterConfig config = transmitter_to(kPipe1);
    config.auto_ack = c.auto_ack;
    config.retransmit_delay_code = c.delay_code;
    config.count = c.count;
    config.interval = 20 * kMillisecond;
    const Transmitter& transmitter = local_air.add_transmitter(config);
    local_scheduler.advance_to(kSecond);

    EXPECT_EQ(transmitter.stats().sent, c.count);
    EXPECT_EQ(transmitter.stats().attempts, c.attempts);
    EXPECT_EQ(transmitter.stats().retransmissions, c.attempts - c.count);
    EXPECT_EQ(transmitter.stats().acknowledged, c.acknowledged);
    EXPECT_EQ(transmitter.stats().lost, c.lost);
    EXPECT_EQ(transmitter.pending(), 0u);
    EXPECT_EQ(local_chip.rx_fifo().size(), c.stored);
  }
}

TEST_F(AirWithChip, RetransmissionGetsInOnceTheFifoHasRoom) {
  listen_like_the_firmware();
  for (std::uint8_t i = 0; i < 3; ++i) send(packet_to(kPipe0, Bytes(32, i)));
  TransmitterConfig config = transmitter_to(kPipe3);
  config.start = scheduler.now();
  config.retransmit_delay_code = 3;  // 1 ms
  config.retransmit_count = 15;
  const Transmitter& transmitter = air.add_transmitter(config);
  // The firmware reads one payload 6 ms later; the next retransmission finds room.
  scheduler.at(scheduler.now() + 6 * kMillisecond, [this] { read_payload(32); });
  advance(100 * kMillisecond);

  EXPECT_EQ(transmitter.stats().acknowledged, 1u);
  EXPECT_EQ(transmitter.stats().lost, 0u);
  // Attempts start every 1284 + 1000 us: at 0, 2.284, 4.568, 6.852 ms; the fourth one gets in.
  EXPECT_EQ(transmitter.stats().retransmissions, 3u);
  ASSERT_EQ(chip.rx_fifo().size(), 3u);
  EXPECT_EQ(chip.rx_fifo().back().pipe, 3u);
}

TEST_F(AirWithChip, NextPacketWaitsForTheOneBeingRetried) {
  TransmitterConfig config = transmitter_to(kPipe0);  // nobody listens: the chip is powered down
  config.start = 0;
  config.count = 2;
  config.interval = kMillisecond;
  const Transmitter& transmitter = air.add_transmitter(config);
  // One packet takes 4 attempts of 1284 us each followed by a 500 us wait: 7.136 ms.
  const SimTime one_packet = 4 * (1284 + 500) * kMicrosecond;
  scheduler.advance_to(2 * one_packet - 1);
  EXPECT_EQ(transmitter.stats().lost, 1u);
  EXPECT_EQ(transmitter.pending(), 1u);
  scheduler.advance_to(2 * one_packet);
  EXPECT_EQ(transmitter.stats().lost, 2u);
  EXPECT_EQ(transmitter.stats().retransmissions, 6u);
  EXPECT_EQ(transmitter.pending(), 0u);
}

TEST_F(AirWithChip, CounterPatternCountsUpFromThePacketNumber) {
  TransmitterConfig config = transmitter_to(kPipe0);
  config.length = 4;
  Transmitter transmitter(air, config);
  EXPECT_EQ(transmitter.payload_of(0), (Bytes{0x00, 0x01, 0x02, 0x03}));
  EXPECT_EQ(transmitter.payload_of(254), (Bytes{0xFE, 0xFF, 0x00, 0x01}));
}

TEST_F(AirWithChip, SummaryNamesEachTransmitterWithItsCounts) {
  listen_like_the_firmware();
  TransmitterConfig heard = transmitter_to(kPipe1);
  heard.name = "heard";
  heard.start = scheduler.now();
  TransmitterConfig elsewhere = transmitter_to(kPipe1);
  elsewhere.name = "elsewhere";
  elsewhere.channel = 10;
  elsewhere.start = scheduler.now();
  TransmitterConfig quiet = transmitter_to(kPipe2);
  quiet.name = "quiet";
  quiet.auto_ack = false;
  quiet.start = scheduler.now() + kSecond;
  air.add_transmitter(heard);
  air.add_transmitter(elsewhere);
  air.add_transmitter(quiet);
  advance(100 * kMillisecond);

  std::ostringstream out;
  air.print_summary(out);
  EXPECT_EQ(
      out.str(),
      "transmitters: seed 1, capture_db by data rate (datasheet C/I), path_loss_exponent 2, "
      "reference_loss_db 40, shadowing_db 0\n"
      "  heard (channel 60, 250kbps, address C2C2C2C2C2, 0 dBm, 1 m): sent 1, attempts 1, heard 1, "
      "delivered 1, fifo_full 0, duplicates 0, collided 0, noise 0, crc_escaped 0, acknowledged 1, lost 0\n"
      "  elsewhere (channel 10, 250kbps, address C2C2C2C2C2, 0 dBm, 1 m): sent 1, attempts 4, heard 0, "
      "delivered 0, fifo_full 0, duplicates 0, collided 0, noise 0, crc_escaped 0, acknowledged 0, lost 1\n"
      "  quiet (channel 60, 250kbps, address C2C2C2C2C3, 0 dBm, 1 m, no acknowledgement): sent 0, attempts "
      "0, heard 0, delivered 0, fifo_full 0, duplicates 0, collided 0, noise 0, crc_escaped 0, acknowledged "
      "0, lost 0, not finished 1\n");
}

}  // namespace
}  // namespace corvane::sim::radio::testing
