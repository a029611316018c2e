// The sender tells ahead when it puts its next packet on the air (boards on one time line rely on
// it): every packet starts at a time the chip announced before, and nothing is announced once the
// exchange is over.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "two_chips_fixture.hpp"

namespace corvane::sim::radio::testing {
namespace {

TEST(NextTransmission, EveryPacketStartsWhenTheChipAnnouncedIt) {
  struct Case {
    const char* name;
    bool acknowledged;
    std::size_t packets;
  };
  for (const Case& c :
       {Case{"acknowledged at once", true, 1}, Case{"nobody listens: MAX_RT after ARC 2", false, 3}}) {
    SCOPED_TRACE(c.name);
    TwoChipAir air;
    air.set_up(0x12);  // ARD 500 us, ARC 2
    if (!c.acknowledged) air.receiver.set_ce(false);
    air.tx.load(cmd::W_TX_PAYLOAD, {1, 2, 3, 4});
    EXPECT_FALSE(air.sender.next_transmission()) << "a payload with CE low decides nothing";
    air.pulse_ce();
    // Event by event until TX_DS or MAX_RT, noting each announcement as it first appears.
    std::vector<SimTime> announced;
    while (air.sender.irq_level()) {
      if (const auto next = air.sender.next_transmission();
          next && (announced.empty() || announced.back() != *next))
        announced.push_back(*next);
      const std::optional<SimTime> event = air.scheduler.next_deadline();
      ASSERT_TRUE(event.has_value());
      air.scheduler.advance_to(*event);
    }
    const std::vector<SimTime> starts = air.spy.starts();
    ASSERT_EQ(starts.size(), c.packets);
    // Each start was announced. The end of each retransmit delay is announced too: it brings a
    // retransmission unless the acknowledgement came first, or MAX_RT after the last one.
    ASSERT_EQ(announced.size(), c.packets + 1);
    EXPECT_EQ(std::vector<SimTime>(announced.begin(), announced.begin() + c.packets), starts);
    EXPECT_FALSE(air.sender.next_transmission()) << "the exchange is over";
  }
}

}  // namespace
}  // namespace corvane::sim::radio::testing
