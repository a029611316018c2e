// Packets that meet on the air: pure ALOHA's throughput, capture by the stronger packet, the
// selectivity against neighbouring channels, and a lost acknowledgement's retransmission.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "air_bench.hpp"

namespace corvane::sim::radio::testing {
namespace {

// N transmitters at equal power, Poisson arrivals, no acknowledgement: a packet survives when no
// other starts within one packet time either side of its start, P = exp(-2 (N-1) lambda T).
TEST(Overlap, PureAlohaFollowsTheTheoryAroundItsMaximum) {
  constexpr unsigned kSenders = 8;
  constexpr unsigned kPackets = 2000;  // each
  const SimTime packet_time = air_time(DataRate::kbps250, 5, 32, 1);
  for (const double load : {0.3, 0.5, 0.8}) {  // G: packets offered per packet time
    SCOPED_TRACE("G = " + std::to_string(load));
    AirSettings settings;
    settings.seed = 17;
    AirBench bench(settings);
    const auto mean_gap = static_cast<SimTime>(kSenders / load * static_cast<double>(packet_time));
    std::vector<const Transmitter*> senders;
    for (unsigned i = 0; i < kSenders; ++i) {
      TransmitterConfig config = sender(("t" + std::to_string(i)).c_str());
      config.auto_ack = false;
      config.arrival = Arrival::poisson;
      config.interval = mean_gap;
      config.count = kPackets;
      senders.push_back(&bench.air.add_transmitter(config));
    }
    bench.scheduler.advance_to(static_cast<SimTime>(kPackets + 200) * mean_gap);
    unsigned sent = 0, heard = 0, collided = 0;
    for (const Transmitter* t : senders) {
      EXPECT_EQ(t->pending(), 0u);
      sent += t->stats().sent;
      heard += t->stats().heard;
      collided += t->stats().collided;
    }
    const double theory = std::exp(-2.0 * load * (kSenders - 1) / kSenders);
    const double measured = static_cast<double>(heard) / sent;
    const double sigma = std::sqrt(theory * (1 - theory) / sent);
    std::printf("ALOHA G=%.2f theory %.4f measured %.4f (sigma %.4f, throughput S=%.4f)\n", load, theory,
                measured, sigma, load * measured);
    EXPECT_NEAR(measured, theory, 4 * sigma);
    EXPECT_EQ(heard + collided, sent) << "every packet is heard or collided, none lost to noise at 1 m";
  }
}

struct Pair {
  const Transmitter* first;
  const Transmitter* second;
};

// Two transmitters, 100 packets each, the second always starting 300 us into the first.
Pair overlapping(AirBench& bench, TransmitterConfig first, TransmitterConfig second) {
  for (TransmitterConfig* config : {&first, &second}) {
    config->auto_ack = false;
    config->count = 100;
    config->interval = 10 * kMillisecond;
  }
  second.start = first.start + 300 * kMicrosecond;
  const Transmitter& a = bench.air.add_transmitter(first);
  const Transmitter& b = bench.air.add_transmitter(second);
  bench.scheduler.advance_to(2 * kSecond);
  return {&a, &b};
}

TEST(Overlap, StrongerPacketIsHeardOnceItClearsTheCaptureThreshold) {
  struct Case {
    double stronger_by_db;  // power difference at the receiver
    bool strong_first;
    std::optional<double> capture_db;
    bool captured;  // the stronger survives the overlap
  };
  // The datasheet's co-channel C/I at 250 kbit/s is 7 dB.
  const Case cases[] = {
      {0, true, {}, false},    {3, false, {}, false}, {6.5, true, {}, false},
      {6.5, false, {}, false}, {7.5, true, {}, true}, {10, false, {}, true},
      {20, true, {}, true},    {5, true, 3.0, true},  {2, false, 3.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stronger_by_db) + " dB, " +
                 (c.strong_first ? "strong first" : "weak first") +
                 (c.capture_db ? ", capture_db " + std::to_string(*c.capture_db) : ""));
    AirSettings settings;
    settings.capture_db = c.capture_db;
    AirBench bench(settings);
    TransmitterConfig strong = sender("strong");
    TransmitterConfig weak = sender("weak", 0xC2C2C2C2C3);
    weak.distance_m = std::pow(10.0, c.stronger_by_db / 20.0);  // exponent 2: 20 dB per decade
    const Pair pair = c.strong_first ? overlapping(bench, strong, weak) : overlapping(bench, weak, strong);
    const Transmitter& s = c.strong_first ? *pair.first : *pair.second;
    const Transmitter& w = c.strong_first ? *pair.second : *pair.first;
    std::printf(
        "capture %4.1f dB (%s, threshold %.1f dB): stronger heard %u collided %u noise %u; weaker heard %u\n",
        c.stronger_by_db, c.strong_first ? "strong first" : "weak first", c.capture_db.value_or(7.0),
        s.stats().heard, s.stats().collided, s.stats().noise, w.stats().heard);
    EXPECT_EQ(w.stats().collided, 100u) << "the weaker is lost every time";
    EXPECT_EQ(w.stats().heard, 0u);
    if (c.captured) {
      EXPECT_EQ(s.stats().collided, 0u);
      if (c.stronger_by_db >= (c.capture_db ? *c.capture_db : 7.0) + 2) {
        EXPECT_GE(s.stats().heard, 99u) << "bit errors only near the threshold";
      }
    } else {
      EXPECT_EQ(s.stats().collided, 100u);
      EXPECT_EQ(s.stats().heard, 0u);
    }
  }
}

TEST(Overlap, NeighbouringChannelsInterfereByTheReceiversSelectivity) {
  // At 250 kbit/s a packet needs C/I of -12 dB against one 1 MHz away and -28 dB against one 2 MHz
  // away; 4 MHz away nothing reaches it.
  struct Case {
    unsigned offset_mhz;
    double interferer_stronger_by_db;
    bool collided;
  };
  const Case cases[] = {{1, 10, false}, {1, 14, true}, {2, 26, false}, {2, 30, true}, {4, 60, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset_mhz) + " MHz away, " + std::to_string(c.interferer_stronger_by_db) +
                 " dB stronger");
    AirBench bench;
    TransmitterConfig wanted = sender("wanted");
    wanted.distance_m = std::pow(10.0, c.interferer_stronger_by_db / 20.0);
    TransmitterConfig neighbour = sender("neighbour");
    neighbour.channel = static_cast<std::uint8_t>(60 + c.offset_mhz);
    const Pair pair = overlapping(bench, wanted, neighbour);
    EXPECT_EQ(pair.first->stats().collided, c.collided ? 100u : 0u);
  }
}

TEST(Overlap, TraceNamesTheCauseAndTheInterferingPacket) {
  std::ostringstream log;
  AirBench bench({}, &log);
  Air& air = bench.air;
  TransmitterConfig a = sender("a");
  TransmitterConfig b = sender("b", 0xC2C2C2C2C3);
  a.auto_ack = b.auto_ack = false;
  b.start = a.start + 100 * kMicrosecond;
  air.add_transmitter(a);
  air.add_transmitter(b);
  bench.scheduler.advance_to(20 * kMillisecond);
  EXPECT_NE(
      log.str().find("air: 'a' packet 0 (attempt 1) lost: collided, collided with 'b' packet 0 (attempt 1) "
                     "(C/I 0.0 dB, needs 7.0 dB)"),
      std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("air: 'b' packet 0 (attempt 1) lost: collided, collided with 'a' packet 0"),
            std::string::npos)
      << log.str();
}

// The acknowledgement is destroyed at the transmitter by a packet for nobody: the transmitter
// sends again, the chip acknowledges the copy without storing it, and the transmitter is done.
TEST(Overlap, LostAcknowledgementBringsARetransmissionTheChipDiscards) {
  AirBench bench;
  TransmitterConfig data = sender("data");
  data.retransmit_count = 3;
  TransmitterConfig jammer = sender("jammer", 0xA5A5A5A5A5);  // no pipe has this address
  jammer.auto_ack = false;
  jammer.pattern = PayloadPattern::fixed;
  jammer.payload = {0x00};
  // The data packet ends at 1284 us, its acknowledgement is on the air from 1414 to 1674 us.
  jammer.start = data.start + 1400 * kMicrosecond;
  const Transmitter& sent = bench.air.add_transmitter(data);
  bench.air.add_transmitter(jammer);
  unsigned rx_dr_rises = 0;
  bool rx_dr = false;
  for (SimTime t = 0; t < 20 * kMillisecond; t += 10 * kMicrosecond) {
    bench.scheduler.advance_to(bench.scheduler.now() + 10 * kMicrosecond);
    const bool now = (bench.chip.register_value(reg::STATUS) & bits::STATUS_RX_DR) != 0;
    if (now && !rx_dr) ++rx_dr_rises;
    rx_dr = now;
  }
  EXPECT_EQ(sent.stats().attempts, 2u);
  EXPECT_EQ(sent.stats().collided, 1u) << "the first acknowledgement";
  EXPECT_EQ(sent.stats().delivered, 1u);
  EXPECT_EQ(sent.stats().duplicates, 1u);
  EXPECT_EQ(sent.stats().heard, 2u);
  EXPECT_EQ(sent.stats().acknowledged, 1u);
  EXPECT_EQ(sent.stats().lost, 0u);
  EXPECT_EQ(bench.chip.rx_fifo().size(), 1u) << "stored once";
  EXPECT_EQ(rx_dr_rises, 1u);
}

TEST(Overlap, ChipIsDeafWhileItSendsAnAcknowledgement) {
  // A second transmitter's packet starts while the chip answers the first: not heard at all
  // (neither collided nor noise), and retried after its own retransmit delay. It is 20 dB weaker,
  // so the first one's acknowledgement survives it.
  AirBench bench;
  TransmitterConfig first = sender("first");
  TransmitterConfig second = sender("second", 0xC2C2C2C2C3);
  second.distance_m = 10;
  second.start = first.start + 1300 * kMicrosecond;  // after the first packet, during its acknowledgement
  second.retransmit_delay_code = 3;
  const Transmitter& a = bench.air.add_transmitter(first);
  const Transmitter& b = bench.air.add_transmitter(second);
  bench.scheduler.advance_to(50 * kMillisecond);
  EXPECT_EQ(a.stats().acknowledged, 1u);
  EXPECT_EQ(a.stats().attempts, 1u);
  EXPECT_EQ(b.stats().acknowledged, 1u);
  EXPECT_EQ(b.stats().attempts, 2u);
  EXPECT_EQ(b.stats().collided + b.stats().noise, 0u);
}

}  // namespace
}  // namespace corvane::sim::radio::testing
