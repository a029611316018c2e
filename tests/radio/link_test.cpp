// Power, distance and bit errors: the datasheet's sensitivity gives 0.1 % BER, a distance sweep
// gives the packet error rate's S-curve, bit errors flip real bits and the CRC lets about 1 in 256
// corrupted frames through with one byte, about 1 in 65536 with two.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "air_bench.hpp"
#include "corvane/sim/radio/frame_bits.hpp"
#include "corvane/sim/radio/link_budget.hpp"

namespace corvane::sim::radio::testing {
namespace {

TEST(Link, SensitivityGivesTheReferenceBitErrorRate) {
  for (const DataRate rate : {DataRate::kbps250, DataRate::mbps1, DataRate::mbps2}) {
    SCOPED_TRACE(std::string(name(rate)));
    const double at_sensitivity = dbm_to_mw(sensitivity_dbm(rate)) / noise_floor_mw(rate);
    EXPECT_NEAR(bit_error_rate(at_sensitivity), 1e-3, 1e-9);
    EXPECT_GT(bit_error_rate(at_sensitivity / 2), 1e-3) << "3 dB weaker: worse";
    EXPECT_LT(bit_error_rate(at_sensitivity * 2), 1e-5) << "3 dB stronger: far better";
  }
  EXPECT_EQ(sensitivity_dbm(DataRate::kbps250), -94.0);
  EXPECT_EQ(sensitivity_dbm(DataRate::mbps1), -85.0);
  EXPECT_EQ(sensitivity_dbm(DataRate::mbps2), -82.0);
}

TEST(Link, PathLossFollowsTheLogDistanceLaw) {
  AirSettings settings;
  EXPECT_DOUBLE_EQ(path_loss_db(settings, 1), 40);
  EXPECT_DOUBLE_EQ(path_loss_db(settings, 100), 80);
  settings.path_loss_exponent = 3.5;
  settings.reference_loss_db = 46;
  EXPECT_DOUBLE_EQ(path_loss_db(settings, 10), 81);
}

// A transmitter at 0 dBm, 2000 packets without acknowledgement at each distance around the one
// where the packet arrives at the sensitivity (-40 dB at 1 m, 20 dB per decade: 501 m). Heard
// packets follow (1 - BER)^313, the bits after the preamble.
TEST(Link, DistanceSweepGivesThePacketErrorRateSCurve) {
  constexpr unsigned kPackets = 2000;
  constexpr unsigned kBits = 8 * 5 + 9 + 8 * 32 + 8;
  double previous = 1.0;
  for (const double distance : {300.0, 400.0, 450.0, 501.187, 550.0, 600.0, 700.0}) {
    SCOPED_TRACE("distance " + std::to_string(distance) + " m");
    AirBench bench;
    TransmitterConfig config = sender("far");
    config.auto_ack = false;
    config.pattern = PayloadPattern::fixed;
    config.payload.assign(32, 0x3C);
    config.count = kPackets;
    config.interval = 2 * kMillisecond;
    config.distance_m = distance;
    const Transmitter& far = bench.air.add_transmitter(config);
    bench.scheduler.advance_to(config.start + kPackets * config.interval + kMillisecond);
    ASSERT_EQ(far.stats().sent, kPackets);
    const double power = -40.0 - 20.0 * std::log10(distance);
    const double ber = bit_error_rate(dbm_to_mw(power) / noise_floor_mw(DataRate::kbps250));
    const double expected = std::pow(1 - ber, kBits);
    const double measured = static_cast<double>(far.stats().heard) / kPackets;
    const double sigma = std::sqrt(expected * (1 - expected) / kPackets);
    std::printf("range %6.1f m: %6.1f dBm, BER %.2e, heard %.4f, expected %.4f\n", distance, power, ber,
                measured, expected);
    // A few corrupted packets whose CRC matched are heard too (about 1 in 256 of those with even
    // weight errors): a small margin above the statistics.
    EXPECT_NEAR(measured, expected, 4 * sigma + 0.004);
    EXPECT_LE(measured, previous) << "farther is never better";
    EXPECT_EQ(far.stats().heard + far.stats().noise, kPackets) << "no other cause alone on the air";
    previous = measured;
  }
}

// Random frames with each bit after the address flipped with probability 5 %: of the corrupted
// ones, the receiver's CRC check passes about 1 in 2^(8 * crc bytes).
TEST(Link, CrcLetsThroughAboutOneCorruptedFrameInTwoToItsWidth) {
  struct Case {
    unsigned crc_bytes;
    unsigned frames;
  };
  for (const Case c : {Case{1, 100'000}, Case{2, 100'000}}) {
    SCOPED_TRACE(std::to_string(c.crc_bytes) + "-byte CRC");
    AirRandom random(3, "crc test");
    AirPacket packet;
    packet.address = 0xC2C2C2C2C2;
    packet.crc_bytes = c.crc_bytes;
    unsigned corrupted = 0, escaped = 0;
    for (unsigned i = 0; i < c.frames; ++i) {
      packet.payload.resize(32);
      for (std::uint8_t& byte : packet.payload) byte = static_cast<std::uint8_t>(random.next());
      FrameBits bits = frame_bits(packet);
      bool flipped = false;
      for (std::size_t k = 40; k < bits.size(); ++k) {
        if (random.uniform() < 0.05) {
          bits[k] ^= 1u;
          flipped = true;
        }
      }
      if (!flipped) continue;
      ++corrupted;
      const FrameFields fields = read_frame(bits, 5, 32, c.crc_bytes);
      if (fields.crc == fields.computed_crc) ++escaped;
    }
    const double expected = std::ldexp(1.0, -8 * static_cast<int>(c.crc_bytes));
    const double ratio = static_cast<double>(escaped) / corrupted;
    std::printf("%u-byte CRC: %u of %u corrupted frames escaped (%.6f, about %.6f)\n", c.crc_bytes, escaped,
                corrupted, ratio, expected);
    EXPECT_NEAR(ratio, expected, 4 * std::sqrt(expected / corrupted) + 1e-6);
  }
}

TEST(Link, FrameCarriesItsFieldsAndTheCcittCrc) {
  AirPacket packet;
  packet.address = 0xE7E7E7E7E7;
  packet.packet_id = 2;
  packet.no_ack = true;
  packet.crc_bytes = 2;
  packet.payload = {0xDE, 0xAD};
  const FrameBits bits = frame_bits(packet);
  ASSERT_EQ(bits.size(), 40u + 9 + 16 + 16);
  const FrameFields fields = read_frame(bits, 5, 2, 2);
  EXPECT_EQ(fields.address, 0xE7E7E7E7E7u);
  EXPECT_EQ(fields.length_field, 2u);
  EXPECT_EQ(fields.packet_id, 2u);
  EXPECT_TRUE(fields.no_ack);
  EXPECT_EQ(fields.payload, (std::vector<std::uint8_t>{0xDE, 0xAD}));
  EXPECT_EQ(fields.crc, fields.computed_crc);
  // The CRC-16 of the catalogue's check string "123456789", MSB first from all ones: 0x29B1.
  FrameBits check;
  for (const char c : std::string("123456789"))
    for (int i = 7; i >= 0; --i) check.push_back(static_cast<std::uint8_t>((c >> i) & 1));
  EXPECT_EQ(frame_crc(check.data(), check.size(), 2), 0x29B1);
}

TEST(Link, AcknowledgementGoesOutAtTheChipsOutputPower) {
  // RF_SETUP RF_PWR from 3 down to 0: 0, -6, -12, -18 dBm. At -18 dBm and 100 m the acknowledgement
  // arrives at -98 dBm, 4 dB below the sensitivity, while the 0 dBm data packet (-80 dBm) is heard.
  for (const std::uint8_t rf_setup : {0x26, 0x24, 0x22, 0x20}) {
    AirBench bench;
    bench.write(reg::RF_SETUP, rf_setup);
    EXPECT_EQ(bench.chip.output_power_dbm(), -6 * (3 - ((rf_setup >> 1) & 3)));
    TransmitterConfig config = sender("t");
    config.distance_m = 100;
    config.retransmit_count = 0;
    const Transmitter& t = bench.air.add_transmitter(config);
    bench.scheduler.advance_to(20 * kMillisecond);
    SCOPED_TRACE("RF_SETUP " + std::to_string(rf_setup));
    EXPECT_EQ(t.stats().heard, 1u);
    EXPECT_EQ(t.stats().acknowledged, rf_setup == 0x20 ? 0u : 1u);
    EXPECT_EQ(t.stats().noise, rf_setup == 0x20 ? 1u : 0u) << "the acknowledgement lost to noise";
  }
}

TEST(Link, RpdTellsWhetherTheLastReceptionWasAboveMinus64Dbm) {
  // -40 dBm at 1 m, -70 dBm at 20 m.
  for (const double distance : {1.0, 20.0}) {
    AirBench bench;
    TransmitterConfig config = sender("t");
    config.distance_m = distance;
    bench.air.add_transmitter(config);
    bench.scheduler.advance_to(20 * kMillisecond);
    EXPECT_EQ(bench.chip.register_value(reg::RPD), distance < 10 ? 1 : 0) << distance << " m";
  }
  // Without a packet, leaving RX latches what the channel carried: a strong carrier on channel 60.
  AirBench bench;
  bench.air.occupy("carrier", 2460, 1, -50, 100 * kMicrosecond);
  bench.scheduler.advance_to(bench.scheduler.now() + 200 * kMicrosecond);
  EXPECT_EQ(bench.chip.register_value(reg::RPD), 0) << "latched only when RX ends";
  bench.chip.set_ce(false);
  EXPECT_EQ(bench.chip.register_value(reg::RPD), 1);
}

}  // namespace
}  // namespace corvane::sim::radio::testing
