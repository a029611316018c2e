// Scenario files: what a good one gives, and what every kind of mistake says.
#include "corvane/sim/radio/scenario.hpp"

#include "corvane/sim/duration.hpp"
#include "scenario_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace corvane::sim::radio {
namespace {

// A scenario text the loader must refuse, and what its message must contain.
struct RefusedCase {
  const char* name;
  std::string text;
  std::string expected;
};

template <std::size_t N>
void expect_refused(const RefusedCase (&cases)[N]) {
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_scenario(c.text, "test.toml");
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const ScenarioError& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
          << "message: " << error.what() << "\nexpected: " << c.expected;
    }
  }
}

TEST(Scenario, ReadsEveryKeyOfATransmitter) {
  const Scenario scenario = parse_scenario(R"(
[[transmitter]]
name = "sensor"
start = "1.5ms"
channel = 60
data_rate = "250kbps"
address = "C2C2C2C2C3"
payload = "00 01 0a AB"
count = 4
interval = "20ms"
crc = 2
auto_ack = true
retransmit_delay = "750us"
retransmit_count = 10

[[transmitter]]
name = "counter"
start = "0s"
channel = 2
data_rate = "2Mbps"
address = "E7E7E7"
pattern = "counter"
length = 32
auto_ack = false
)",
                                           "test.toml");
  ASSERT_EQ(scenario.transmitters.size(), 2u);
  const TransmitterConfig& sensor = scenario.transmitters[0];
  EXPECT_EQ(sensor.name, "sensor");
  EXPECT_EQ(sensor.start, 1'500 * kMicrosecond);
  EXPECT_EQ(sensor.channel, 60);
  EXPECT_EQ(sensor.rate, DataRate::kbps250);
  EXPECT_EQ(sensor.address, 0xC2C2C2C2C3u);
  EXPECT_EQ(sensor.address_bytes, 5u);
  EXPECT_EQ(sensor.pattern, PayloadPattern::fixed);
  EXPECT_EQ(sensor.payload, (std::vector<std::uint8_t>{0x00, 0x01, 0x0A, 0xAB}));
  EXPECT_EQ(sensor.count, 4u);
  EXPECT_EQ(sensor.interval, 20 * kMillisecond);
  EXPECT_EQ(sensor.crc_bytes, 2u);
  EXPECT_TRUE(sensor.auto_ack);
  EXPECT_EQ(sensor.retransmit_delay_code, 2u);
  EXPECT_EQ(sensor.retransmit_count, 10u);

  const TransmitterConfig& counter = scenario.transmitters[1];
  EXPECT_EQ(counter.rate, DataRate::mbps2);
  EXPECT_EQ(counter.address, 0xE7E7E7u);
  EXPECT_EQ(counter.address_bytes, 3u);
  EXPECT_EQ(counter.pattern, PayloadPattern::counter);
  EXPECT_EQ(counter.length, 32u);
  EXPECT_EQ(counter.count, 1u) << "default";
  EXPECT_EQ(counter.crc_bytes, 1u) << "default";
  EXPECT_FALSE(counter.auto_ack);
  EXPECT_EQ(counter.retransmit_delay_code, 0u) << "default 250us, the chip's reset value";
  EXPECT_EQ(counter.retransmit_count, 3u) << "default, the chip's reset value";
}

TEST(Scenario, RejectsMistakesNamingFileLineAndKey) {
  // A good transmitter of seven lines ([[transmitter]], name, start, channel, data_rate, address,
  // payload); each case replaces or adds one line.
  const std::string good =
      test_support::scenario_text({.name = "t", .start = "10ms", .address = "E7E7E7E7E7", .payload = "0102"});
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const RefusedCase cases[] = {
      {"unknown key", good + "colour = \"red\"\n", "test.toml:8: transmitter 't', unknown key 'colour'"},
      {"unknown top-level key", "speed = 3\n" + good, "test.toml:1: unknown key 'speed'"},
      {"bad hex", replace("\"0102\"", "\"01x2\""),
       "test.toml:7: transmitter 't', key 'payload': \"01x2\" is not hexadecimal"},
      {"odd hex digits", replace("\"0102\"", "\"010\""), "test.toml:7: transmitter 't', key 'payload'"},
      {"address too short", replace("E7E7E7E7E7", "E7E7"),
       "test.toml:6: transmitter 't', key 'address': must be 3 to 5 bytes"},
      {"address too long", replace("E7E7E7E7E7", "E7E7E7E7E7E7"),
       "test.toml:6: transmitter 't', key 'address': must be 3 to 5 bytes"},
      {"payload over 32 bytes", replace("\"0102\"", "\"" + std::string(66, 'A') + "\""),
       "test.toml:7: transmitter 't', key 'payload': must be 1 to 32 bytes, got 33"},
      {"negative start", replace("\"10ms\"", "\"-5ms\""),
       "test.toml:3: transmitter 't', key 'start': time \"-5ms\" is in the past"},
      {"malformed time", replace("\"10ms\"", "\"10 minutes\""), "test.toml:3: transmitter 't', key 'start'"},
      {"missing required key", replace("channel = 60\n", ""),
       "test.toml:1: transmitter 't', missing required key 'channel'"},
      {"missing name", replace("name = \"t\"\n", ""),
       "test.toml:1: transmitter: missing required key 'name'"},
      {"channel out of range", replace("= 60", "= 126"),
       "test.toml:4: transmitter 't', key 'channel': must be between 0 and 125"},
      {"unknown data rate", replace("250kbps", "300kbps"), "test.toml:5: transmitter 't', key 'data_rate'"},
      {"count without interval", good + "count = 3\n",
       "test.toml:1: transmitter 't', missing required key 'interval'"},
      {"retransmit delay off the 250 us grid", good + "retransmit_delay = \"600us\"\n",
       "test.toml:8: transmitter 't', key 'retransmit_delay': must be a multiple of 250us"},
      {"retransmit count above 15", good + "retransmit_count = 16\n",
       "test.toml:8: transmitter 't', key 'retransmit_count'"},
      {"crc of 3 bytes", good + "crc = 3\n",
       "test.toml:8: transmitter 't', key 'crc': must be between 1 and 2"},
      {"payload and pattern", good + "pattern = \"counter\"\n",
       "test.toml:8: transmitter 't', key 'pattern'"},
      {"name used twice", good + good, "test.toml:9: transmitter 't', key 'name': the name is used twice"},
      {"TOML syntax error", replace("channel = 60", "channel = = 60"), "test.toml:4:"},
      {"escape sequence in the name", replace("\"t\"", "\"\\u001b[2Jred\""),
       "test.toml:2: transmitter: key 'name': \"\\x1B[2Jred\" contains the control character \\x1B"},
      {"tab in the name", replace("\"t\"", "\"a\\tb\""), "test.toml:2: transmitter: key 'name': \"a\\x09b\""},
      {"C1 control (one-byte CSI) in the name", replace("\"t\"", "\"a\\u009b31m\""),
       "contains the control character \\xC2"},
      {"interval shorter than the air time", good + "count = 2\ninterval = \"100us\"\n",
       "test.toml:9: transmitter 't', key 'interval': 100us is shorter than one packet's air time, 324us at "
       "250kbps (5-byte address, 2-byte payload, 1-byte CRC)"},
      {"interval shorter than a 2 Mbit/s packet",
       replace("250kbps", "2Mbps") + "count = 2\ninterval = \"40us\"\n",
       "key 'interval': 40us is shorter than one packet's air time, 40.5us at 2Mbps"},
      {"start past the longest time", replace("\"10ms\"", "\"18446745s\""),
       "test.toml:3: transmitter 't', key 'start': \"18446745s\" is longer than the simulator counts (at "
       "most "
       "18446744s)"},
      {"fraction past the longest time", replace("\"10ms\"", "\"18446744.1s\""),
       "key 'start': \"18446744.1s\" is longer than the simulator counts"},
      {"interval past the longest time", good + "count = 2\ninterval = \"99999999999999ms\"\n",
       "key 'interval': \"99999999999999ms\" is longer than the simulator counts"},
      {"last packet past the longest time", good + "count = 1000000\ninterval = \"20s\"\n",
       "test.toml:9: transmitter 't', key 'interval': the last of 1000000 packets would start later than the "
       "simulator counts"},
      {"within past the longest time", good + "[[expect]]\ntext = \"x\"\nwithin = \"18446745000ms\"\n",
       "test.toml:10: [[expect]] key 'within': \"18446745000ms\" is longer than the simulator counts"},
  };
  expect_refused(cases);
}

TEST(Scenario, ReadsTheAirInterferersAndTraffic) {
  const Scenario scenario = parse_scenario(R"(
seed = 42

[air]
capture_db = 5.5
path_loss_exponent = 3
reference_loss_db = 46
shadowing_db = 4

[[transmitter]]
name = "far"
start = "0s"
channel = 60
data_rate = "250kbps"
address = "C2C2C2C2C2"
payload = "01"
count = 10
interval = "100ms"
arrival = "poisson"
jitter = "2ms"
power_dbm = -12
distance = 35.5

[[interferer]]
name = "wifi"
frequency = 2462
width = 20
power_dbm = 20
distance = 8
busy = 0.3
burst = "2ms"
start = "5ms"

[[interferer]]
name = "neighbour"
channel = 61
)",
                                           "test.toml");
  EXPECT_TRUE(scenario.seed_given);
  EXPECT_EQ(scenario.air.seed, 42u);
  EXPECT_EQ(scenario.air.capture_db, 5.5);
  EXPECT_EQ(scenario.air.path_loss_exponent, 3.0);
  EXPECT_EQ(scenario.air.reference_loss_db, 46.0);
  EXPECT_EQ(scenario.air.shadowing_db, 4.0);
  const TransmitterConfig& far = scenario.transmitters.at(0);
  EXPECT_EQ(far.arrival, Arrival::poisson);
  EXPECT_EQ(far.jitter, 2 * kMillisecond);
  EXPECT_EQ(far.power_dbm, -12);
  EXPECT_EQ(far.distance_m, 35.5);
  EXPECT_EQ(far.retransmit_delay(), 500 * kMicrosecond) << "the shortest delay that works at 250 kbit/s";
  ASSERT_EQ(scenario.interferers.size(), 2u);
  const InterfererConfig& wifi = scenario.interferers[0];
  EXPECT_EQ(wifi.centre_mhz, 2462.0);
  EXPECT_EQ(wifi.width_mhz, 20.0);
  EXPECT_EQ(wifi.power_dbm, 20.0);
  EXPECT_EQ(wifi.distance_m, 8.0);
  EXPECT_EQ(wifi.busy, 0.3);
  EXPECT_EQ(wifi.burst, 2 * kMillisecond);
  EXPECT_EQ(wifi.start, 5 * kMillisecond);
  EXPECT_EQ(scenario.interferers[1].centre_mhz, 2461.0);
  EXPECT_EQ(scenario.interferers[1].busy, 1.0) << "default: always on";

  const Scenario defaults = parse_scenario(
      "[[transmitter]]\nname = \"t\"\nstart = \"0s\"\nchannel = 2\n"
      "data_rate = \"1Mbps\"\naddress = \"E7E7E7\"\npayload = \"01\"\n",
      "test.toml");
  EXPECT_FALSE(defaults.seed_given);
  EXPECT_EQ(defaults.air.seed, kDefaultSeed);
  EXPECT_FALSE(defaults.air.capture_db.has_value());
  EXPECT_EQ(defaults.air.path_loss_exponent, 2.0);
  EXPECT_EQ(defaults.air.reference_loss_db, 40.0);
  EXPECT_EQ(defaults.air.shadowing_db, 0.0);
  EXPECT_EQ(defaults.transmitters[0].arrival, Arrival::periodic);
  EXPECT_EQ(defaults.transmitters[0].power_dbm, 0);
  EXPECT_EQ(defaults.transmitters[0].distance_m, 1.0);
  EXPECT_EQ(defaults.transmitters[0].retransmit_delay(), 250 * kMicrosecond) << "enough at 1 Mbit/s";
}

TEST(Scenario, RefusesBadAirValuesNamingKeyValueAndRange) {
  const std::string good =
      "[[transmitter]]\n"                                        // line 1
      "name = \"t\"\n"                                           // line 2
      "start = \"10ms\"\n"                                       // line 3
      "channel = 60\n"                                           // line 4
      "data_rate = \"250kbps\"\n"                                // line 5
      "address = \"E7E7E7E7E7\"\n"                               // line 6
      "payload = \"0102\"\n";                                    // line 7
  const std::string wifi = "[[interferer]]\nname = \"wifi\"\n";  // lines 8, 9 after `good`
  const RefusedCase cases[] = {
      {"power not one of the levels", good + "power_dbm = -5\n",
       "test.toml:8: transmitter 't', key 'power_dbm': -5 is not one of the chip's levels 0, -6, -12, -18"},
      {"power above 0 dBm", good + "power_dbm = 4\n", "key 'power_dbm': 4 is not one of the chip's levels"},
      {"negative distance", good + "distance = -3\n",
       "test.toml:8: transmitter 't', key 'distance': must be above 0 to 100000, got -3"},
      {"zero distance", good + "distance = 0\n", "key 'distance': must be above 0 to 100000, got 0"},
      {"unknown arrival", good + "arrival = \"bursty\"\n",
       "test.toml:8: transmitter 't', key 'arrival': \"bursty\" is not one of \"periodic\", \"poisson\""},
      {"poisson without interval", good + "arrival = \"poisson\"\n",
       "transmitter 't', missing required key 'interval' (the mean gap of Poisson arrivals)"},
      {"jitter longer than the interval", good + "count = 2\ninterval = \"1ms\"\njitter = \"2ms\"\n",
       "test.toml:10: transmitter 't', key 'jitter': 2000us is longer than the interval, 1000us"},
      {"retransmit delay too short at 250 kbit/s", good + "retransmit_delay = \"250us\"\n",
       "test.toml:8: transmitter 't', key 'retransmit_delay': 250us is shorter than the acknowledgement "
       "needs "
       "at 250kbps (130us turnaround + 260us acknowledgement): at least 500us"},
      {"exponent zero", "[air]\npath_loss_exponent = 0\n" + good,
       "test.toml:2: [air] key 'path_loss_exponent': must be above 0 to 10, got 0"},
      {"negative shadowing", "[air]\nshadowing_db = -1\n" + good,
       "test.toml:2: [air] key 'shadowing_db': must be from 0 to 30, got -1"},
      {"capture below half a dB", "[air]\ncapture_db = 0\n" + good,
       "test.toml:2: [air] key 'capture_db': must be from 0.5 to 60, got 0"},
      {"unknown [air] key", "[air]\nnoise_floor = 3\n" + good,
       "test.toml:2: [air] unknown key 'noise_floor'"},
      {"negative seed", "seed = -1\n" + good, "test.toml:1: key 'seed': must be between 0 and"},
      {"seed as text", "seed = \"x\"\n" + good, "test.toml:1: key 'seed': must be a whole number"},
      {"interferer without frequency", good + wifi,
       "test.toml:8: interferer 'wifi', needs exactly one of 'channel' (0 to 125) and 'frequency' (MHz)"},
      {"width that does not fit the band", good + wifi + "channel = 2\nwidth = 20\n",
       "test.toml:11: interferer 'wifi', key 'width': 20 MHz around 2402 MHz spans 2392 to 2412 MHz, outside "
       "the band (2400 to 2525 MHz)"},
      {"frequency outside the band", good + wifi + "frequency = 5180\n",
       "interferer 'wifi', key 'frequency': must be from 2400 to 2525, got 5180"},
      {"busy above 1", good + wifi + "channel = 3\nbusy = 1.5\n",
       "interferer 'wifi', key 'busy': must be above 0 to 1, got 1.5"},
      {"interferer named like a transmitter", good + "[[interferer]]\nname = \"t\"\nchannel = 3\n",
       "key 'name': the name is used twice"},
  };
  expect_refused(cases);
}

std::string transmitters(unsigned count, unsigned packets_each) {
  std::string text;
  for (unsigned i = 0; i < count; ++i) {
    // Nine lines each.
    text += test_support::scenario_text(
        {.name = "t" + std::to_string(i),
         .start = "0s",
         .channel = "2",
         .data_rate = "2Mbps",
         .address = "E7E7E7",
         .payload = "01",
         .more = {"count = " + std::to_string(packets_each), "interval = \"1ms\""}});
  }
  return text;
}

TEST(Scenario, RefusesMoreTransmittersOrPacketsThanTheLimits) {
  EXPECT_EQ(parse_scenario(transmitters(kMaxTransmitters, 1), "test.toml").transmitters.size(),
            kMaxTransmitters);
  const std::string one_more = transmitters(kMaxTransmitters + 1, 1);
  try {
    parse_scenario(one_more, "test.toml");
    ADD_FAILURE() << "accepted " << kMaxTransmitters + 1 << " transmitters";
  } catch (const ScenarioError& error) {
    EXPECT_STREQ(error.what(), "test.toml:9001: more than 1000 transmitters (the limit is 1000)");
  }
  try {
    parse_scenario(transmitters(11, 1'000'000), "test.toml");
    ADD_FAILURE() << "accepted 11 million packets";
  } catch (const ScenarioError& error) {
    EXPECT_STREQ(
        error.what(),
        "test.toml:91: transmitter 't10' brings the packets of the scenario to 11000000 (the limit is "
        "10000000)");
  }
}

TEST(Scenario, AcceptsAnIntervalOfExactlyOnePacketAndNamesWithTextOutsideAscii) {
  const Scenario scenario = parse_scenario(R"(
[[transmitter]]
name = "capteur-été"
start = "0s"
channel = 2
data_rate = "2Mbps"
address = "E7E7E7E7E7"
payload = "0102"
count = 3
interval = "40.5us"
)",
                                           "test.toml");
  ASSERT_EQ(scenario.transmitters.size(), 1u);
  EXPECT_EQ(scenario.transmitters[0].name, "capteur-été");
  EXPECT_EQ(scenario.transmitters[0].interval, 40'500 * kNanosecond) << "back to back is possible";
}

TEST(Scenario, MissingFileIsAnError) {
  EXPECT_THROW(load_scenario("/nonexistent/scenario.toml"), ScenarioError);
}

TEST(Scenario, ParsesDurationsExactly) {
  struct Case {
    const char* text;
    std::optional<SimTime> expected;
  };
  const Case cases[] = {
      {"3s", 3 * kSecond},
      {"250ms", 250 * kMillisecond},
      {"1.5ms", 1'500 * kMicrosecond},
      {"500us", 500 * kMicrosecond},
      {"100ns", 100 * kNanosecond},
      {"0s", 0},
      {"10", std::nullopt},
      {"ms", std::nullopt},
      {"-1ms", std::nullopt},
      {"1.5.2ms", std::nullopt},
      {"0.0001ns", std::nullopt},
      // The largest time is 2^64-1 ps: one more overflows and is refused, never wrapped round.
      {"18446744.073709551615s", std::numeric_limits<SimTime>::max()},
      {"18446744.073709551616s", std::nullopt},
      {"18446745s", std::nullopt},
      {"18446744073709552ns", std::nullopt},
      {"99999999999999999999999s", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_duration(c.text), c.expected);
  }
}

TEST(Scenario, DemoScenarioLoads) {
  const Scenario scenario = load_scenario(CORVANE_SCENARIO_DIR "/demo.toml");
  EXPECT_GE(scenario.transmitters.size(), 8u);
}

}  // namespace
}  // namespace corvane::sim::radio
