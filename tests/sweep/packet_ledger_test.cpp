// The ledger that follows a sweep's packets: attempts on the air sorted into one fate per packet,
// console lines matched to the packets they carry, latency from the first attempt's first bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/transmitter.hpp"
#include "corvane/sim/scheduler.hpp"
#include "corvane/sim/sweep/packet_ledger.hpp"

namespace {

using namespace corvane::sim;
using radio::Reception;

constexpr unsigned kLength = 8;

// The payload the transmitter numbered `tag` sends as packet `number`, as the transmitter builds it.
std::vector<std::uint8_t> payload(std::uint16_t tag, unsigned number) {
  Scheduler scheduler;
  Diagnostics diagnostics;
  radio::Air air{scheduler, diagnostics};
  radio::TransmitterConfig config;
  config.name = "t";
  config.pattern = radio::PayloadPattern::numbered;
  config.length = kLength;
  config.tag = tag;
  config.count = 0;
  return radio::Transmitter(air, config).payload_of(number);
}

radio::AirPacket packet(const std::string& sender, std::uint16_t tag, unsigned number) {
  radio::AirPacket p;
  p.sender = sender;
  p.payload = payload(tag, number);
  return p;
}

void print(sweep::PacketLedger& ledger, std::string line, SimTime end) {
  line += "\r\n";
  for (const char c : line) ledger.console_byte(static_cast<std::uint8_t>(c), end);
}

std::string report_line(const std::vector<std::uint8_t>& bytes) {
  std::string hex;
  for (const std::uint8_t b : bytes) {
    char cell[3];
    std::snprintf(cell, sizeof cell, "%02X", b);
    hex += cell;
  }
  return "Message re\xC3\xA7u sur le data pipe #0 de " + std::to_string(bytes.size()) + " octets:>" + hex +
         "<";
}

TEST(PacketLedger, NumberedPayloadCarriesTransmitterAndPacket) {
  EXPECT_EQ(payload(0x0102, 0x03040506), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 0x0C, 0x0D}));
}

TEST(PacketLedger, EachPacketGetsOneFateAndEachLineIsMatched) {
  sweep::PacketLedger ledger({"sensor1", "sensor2"}, kLength);
  // sensor1 #0 delivered at once; sensor2 #0 collided, then delivered on its retry: its latency
  // counts from the first attempt's first bit.
  ledger.packet_ended(packet("sensor1", 0, 0), 1 * kMillisecond, Reception::delivered);
  ledger.packet_ended(packet("sensor2", 1, 0), 2 * kMillisecond, Reception::collided);
  ledger.packet_ended(packet("sensor2", 1, 0), 3 * kMillisecond, Reception::delivered);
  // Packets never stored: their best attempt names the cause.
  ledger.packet_ended(packet("sensor1", 0, 1), 4 * kMillisecond, Reception::collided);
  ledger.packet_ended(packet("sensor1", 0, 1), 5 * kMillisecond, Reception::fifo_full);
  ledger.packet_ended(packet("sensor2", 1, 1), 6 * kMillisecond, Reception::noise);
  ledger.packet_ended(packet("sensor2", 1, 2), 6 * kMillisecond, Reception::not_received);
  ledger.packet_ended(packet("sensor2", 1, 3), 7 * kMillisecond, Reception::duplicate);
  // Another sender whose payload happens to look numbered is not followed.
  ledger.packet_ended(packet("fixed", 0, 2), 7 * kMillisecond, Reception::delivered);

  print(ledger, "Wait for message ", 8 * kMillisecond);
  print(ledger, report_line(payload(0, 0)), 10 * kMillisecond);
  print(ledger, report_line(payload(0, 0)), 11 * kMillisecond);  // the same packet again
  std::vector<std::uint8_t> corrupted = payload(1, 0);
  corrupted.back() ^= 0x10;
  print(ledger, report_line(corrupted), 12 * kMillisecond);      // names sensor2 #0, is not it
  print(ledger, report_line(payload(0, 1)), 13 * kMillisecond);  // never stored: not this packet
  print(ledger, report_line(payload(0, 2)), 13 * kMillisecond);  // the other sender's
  print(ledger, report_line(payload(1, 0)), 14 * kMillisecond);

  const sweep::PacketFates one = ledger.fates(0), two = ledger.fates(1), all = ledger.total();
  EXPECT_EQ(one.observed, 2u);
  EXPECT_EQ(one.delivered, 1u);
  EXPECT_EQ(one.printed, 1u);
  EXPECT_EQ(one.lost_fifo_full, 1u);
  EXPECT_EQ(two.observed, 4u);
  EXPECT_EQ(two.delivered, 1u);
  EXPECT_EQ(two.printed, 1u);
  EXPECT_EQ(two.lost_noise, 1u);
  EXPECT_EQ(two.lost_unheard, 1u);
  EXPECT_EQ(two.lost_duplicate, 1u);
  EXPECT_EQ(all.lost_collided, 0u);  // both collided packets did better on another attempt
  EXPECT_EQ(all.observed, all.delivered + all.lost_duplicate + all.lost_fifo_full + all.lost_noise +
                              all.lost_collided + all.lost_unheard);
  EXPECT_EQ(ledger.report_lines(), 6u);
  EXPECT_EQ(ledger.repeat_lines(), 1u);
  EXPECT_EQ(ledger.other_lines(), 3u);
  EXPECT_EQ(ledger.latencies(), (std::vector<SimTime>{9 * kMillisecond, 12 * kMillisecond}));
}

}  // namespace
