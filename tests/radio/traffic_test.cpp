// When packets come (periodic with jitter, Poisson), what interferers put on the air, and the
// NO_ACK flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "air_bench.hpp"
#include "corvane/sim/radio/interferer.hpp"
#include "radio_fixture.hpp"

namespace corvane::sim::radio::testing {
namespace {

// The start of every attempt, read from the trace.
std::vector<double> starts(const std::string& log) {
  std::vector<double> found;
  for (std::size_t at = 0; (at = log.find(" on the air on channel", at)) != std::string::npos; ++at) {
    const std::size_t line = log.rfind('[', at);
    found.push_back(std::stod(log.substr(line + 1)));
  }
  return found;
}

TEST(Traffic, PeriodicPacketsComeEveryIntervalEachLaterByUpToTheJitter) {
  std::ostringstream log;
  AirBench bench({}, &log);
  TransmitterConfig config = sender("t");
  config.auto_ack = false;
  config.count = 200;
  config.interval = 10 * kMillisecond;
  config.jitter = 3 * kMillisecond;
  bench.air.add_transmitter(config);
  bench.scheduler.advance_to(3 * kSecond);
  const std::vector<double> times = starts(log.str());
  ASSERT_EQ(times.size(), 200u);
  double sum = 0, earliest = 1, latest = 0;
  for (std::size_t k = 0; k < times.size(); ++k) {
    const double late = times[k] - (0.010 + 0.010 * static_cast<double>(k));
    EXPECT_GE(late, -1e-9) << "packet " << k;
    EXPECT_LT(late, 0.003) << "packet " << k;
    sum += late;
    earliest = std::min(earliest, late);
    latest = std::max(latest, late);
  }
  EXPECT_NEAR(sum / times.size(), 0.0015, 0.0003) << "uniform over the jitter";
  EXPECT_LT(earliest, 0.0002);
  EXPECT_GT(latest, 0.0028);
}

TEST(Traffic, PoissonGapsAreExponentialWithTheIntervalAsMean) {
  std::ostringstream log;
  AirBench bench({}, &log);
  TransmitterConfig config = sender("t");
  config.auto_ack = false;
  config.arrival = Arrival::poisson;
  config.count = 2000;
  config.interval = 20 * kMillisecond;
  bench.air.add_transmitter(config);
  bench.scheduler.advance_to(200 * kSecond);
  const std::vector<double> times = starts(log.str());
  ASSERT_EQ(times.size(), 2000u);
  std::vector<double> gaps;
  for (std::size_t k = 1; k < times.size(); ++k) gaps.push_back(times[k] - times[k - 1]);
  double mean = 0;
  for (const double gap : gaps) mean += gap;
  mean /= static_cast<double>(gaps.size());
  EXPECT_NEAR(mean, 0.020, 4 * 0.020 / std::sqrt(static_cast<double>(gaps.size())));
  // An exponential's median is ln 2 of its mean (a periodic or uniform one's is the mean itself).
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
  EXPECT_NEAR(gaps[gaps.size() / 2], 0.020 * std::log(2.0), 0.0015);
}

TEST(Traffic, InterfererIsBusyItsFractionOfTheTimeAndDestroysWhatItOverlaps) {
  AirBench bench;
  InterfererConfig wifi;
  wifi.name = "wifi";
  wifi.centre_mhz = 2462;  // Wi-Fi channel 11, over the chip's 2460 MHz
  wifi.width_mhz = 20;
  wifi.power_dbm = 20;
  wifi.distance_m = 5;  // -54 dBm in all, -67 dBm in each MHz
  wifi.busy = 0.3;
  wifi.burst = kMillisecond;
  const Interferer& interferer = bench.air.add_interferer(wifi);
  // A sensor 100 m away arrives at -80 dBm: every overlap with a burst destroys it.
  TransmitterConfig config = sender("sensor");
  config.auto_ack = false;
  config.count = 1000;
  config.interval = 10 * kMillisecond;
  config.distance_m = 100;
  const Transmitter& sensor = bench.air.add_transmitter(config);
  bench.scheduler.advance_to(10 * kSecond + 20 * kMillisecond);
  // About 0.3 * 10 s / 1 ms bursts.
  EXPECT_NEAR(static_cast<double>(interferer.bursts()), 3000, 4 * std::sqrt(3000.0));
  // A packet of T = 1.284 ms survives when it starts in a gap (probability 1 - busy) and the gap,
  // exponential with mean burst (1 - busy) / busy = 2.33 ms and memoryless, outlasts it.
  const double rate_per_ms = 0.3 / 0.7;
  const double expected = 0.7 * std::exp(-rate_per_ms * 1.284);
  const double measured = static_cast<double>(sensor.stats().heard) / sensor.stats().sent;
  EXPECT_NEAR(measured, expected, 4 * std::sqrt(expected * (1 - expected) / 1000));
  EXPECT_EQ(sensor.stats().heard + sensor.stats().collided, sensor.stats().sent);
  // Two channels away from the burst's edge (2452 - 2 MHz) the same sensor is never disturbed.
  AirBench quiet;
  wifi.centre_mhz = 2472;  // 2462 to 2482 MHz: 2 MHz from 2460
  quiet.air.add_interferer(wifi);
  config.distance_m = 10;  // -60 dBm; the nearest bin at -67 dBm needs only -28 dB of C/I
  const Transmitter& near = quiet.air.add_transmitter(config);
  quiet.scheduler.advance_to(10 * kSecond + 20 * kMillisecond);
  EXPECT_EQ(near.stats().heard, near.stats().sent);
}

using NoAck = RadioFixture;

TEST_F(NoAck, PacketWithTheNoAckFlagIsStoredButNotAcknowledged) {
  listen_like_the_firmware();
  write_register(reg::EN_AA, 0x3F);
  AirPacket packet = packet_to(kPipe2);
  packet.no_ack = true;
  EXPECT_FALSE(send(packet)) << "no acknowledgement";
  ASSERT_EQ(chip.rx_fifo().size(), 1u);
  EXPECT_EQ(chip.rx_fifo().front().pipe, 2u);
  packet.no_ack = false;
  packet.packet_id = 1;
  EXPECT_TRUE(send(packet)) << "the same pipe acknowledges a packet without the flag";
}

}  // namespace
}  // namespace corvane::sim::radio::testing
