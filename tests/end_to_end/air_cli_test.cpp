// The air as the firmware meets it, run as a user runs it: a corrupted packet whose 1-byte CRC
// still matched is printed like any other, a retransmission after a lost acknowledgement is printed
// once, and one seed gives the same bytes every time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "console_texts.hpp"
#include "sim_run.hpp"

namespace {

using AirRun = corvane::test_support::FirmwareImageRun;
using corvane::test_support::kReportHead;
using corvane::test_support::ProgramRun;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Report lines on the console: pipe number and payload digits.
std::vector<std::pair<std::string, std::string>> reports(const std::string& console) {
  std::vector<std::pair<std::string, std::string>> found;
  const std::regex line(kReportHead + R"(([0-5]) de 32 octets:>([0-9A-F]{64})<)");
  for (auto it = std::sregex_iterator(console.begin(), console.end(), line); it != std::sregex_iterator();
       ++it)
    found.emplace_back((*it)[1], (*it)[2]);
  return found;
}

TEST_F(AirRun, CorruptedPacketWhoseOneByteCrcMatchesReachesTheConsole) {
  // 700 m away the packet arrives about 3 dB under the sensitivity: about 2 % of its bits flip.
  // Most packets fail their CRC; one in several hundred passes it, corrupted, as on the board.
  const auto file = write_file("far.toml",
                               "[[transmitter]]\n"
                               "name = \"far\"\n"
                               "start = \"100ms\"\n"
                               "channel = 60\n"
                               "data_rate = \"250kbps\"\n"
                               "address = \"C2C2C2C2C2\"\n"
                               "payload = \"" +
                                   std::string(64, '1') +
                                   "\"\n"
                                   "count = 4000\n"
                                   "interval = \"5ms\"\n"
                                   "auto_ack = false\n"
                                   "distance = 700\n");
  const auto report = dir_ / "far.json";
  const ProgramRun result =
      run("--scenario '" + file.string() + "' --for 20.2s --report '" + report.string() + "'");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto json = nlohmann::json::parse(read_text(report));
  const auto& far = json["transmitters"][0];
  unsigned corrupted = 0, intact = 0;
  for (const auto& [pipe, payload] : reports(result.out)) {
    if (pipe == "1" && payload == std::string(64, '1')) {
      ++intact;
    } else {
      ++corrupted;
    }
  }
  EXPECT_GT(far["noise"].get<unsigned>(), 3000u) << "most fail their CRC";
  EXPECT_GE(far["crc_escaped"].get<unsigned>(), 1u);
  EXPECT_GE(corrupted, 1u) << "the firmware prints what the chip accepted:\n" << result.out.substr(0, 3000);
  EXPECT_LE(corrupted, far["crc_escaped"].get<unsigned>());
  EXPECT_EQ(corrupted + intact, far["delivered"].get<unsigned>());
}

TEST_F(AirRun, RetransmissionAfterALostAcknowledgementIsPrintedOnce) {
  // The jammer (an address no pipe has) covers the acknowledgement of "data" on its way back, from
  // 1.4 ms after the data packet's start; the retransmission 500 us after the packet is a copy.
  const auto file = write_file("ack.toml",
                               "[[transmitter]]\n"
                               "name = \"data\"\n"
                               "start = \"100ms\"\n"
                               "channel = 60\n"
                               "data_rate = \"250kbps\"\n"
                               "address = \"C2C2C2C2C3\"\n"
                               "pattern = \"counter\"\n"
                               "length = 32\n"
                               "[[transmitter]]\n"
                               "name = \"jammer\"\n"
                               "start = \"101.4ms\"\n"
                               "channel = 60\n"
                               "data_rate = \"250kbps\"\n"
                               "address = \"A5A5A5A5A5\"\n"
                               "payload = \"00\"\n"
                               "auto_ack = false\n");
  const ProgramRun result = run("--scenario '" + file.string() + "' --for 700ms --trace radio");
  ASSERT_EQ(result.exit_code, 0) << result.err.substr(0, 3000);
  const auto lines = reports(result.out);
  ASSERT_EQ(lines.size(), 1u) << result.out;
  EXPECT_EQ(lines[0].first, "2");
  EXPECT_NE(
      result.err.find("data (channel 60, 250kbps, address C2C2C2C2C3, 0 dBm, 1 m): sent 1, attempts 2, heard "
                      "2, delivered 1, fifo_full 0, duplicates 1, collided 1, noise 0, crc_escaped 0, "
                      "acknowledged 1, lost 0"),
      std::string::npos)
      << result.err.substr(result.err.size() > 3000 ? result.err.size() - 3000 : 0);
  EXPECT_NE(result.err.find("'data' packet 0 (attempt 1): its acknowledgement lost: collided, collided with "
                            "'jammer' packet 0 (attempt 1)"),
            std::string::npos);
}

TEST_F(AirRun, OneSeedGivesTheSameBytesAndAnotherSeedOtherLosses) {
  const auto file = write_file("busy.toml",
                               "seed = 11\n"
                               "[air]\n"
                               "shadowing_db = 6\n"
                               "[[interferer]]\n"
                               "name = \"wifi\"\n"
                               "frequency = 2462\n"
                               "width = 20\n"
                               "power_dbm = 20\n"
                               "distance = 30\n"
                               "busy = 0.3\n"
                               "burst = \"1ms\"\n"
                               "[[transmitter]]\n"
                               "name = \"a\"\n"
                               "start = \"100ms\"\n"
                               "channel = 60\n"
                               "data_rate = \"250kbps\"\n"
                               "address = \"C2C2C2C2C3\"\n"
                               "pattern = \"counter\"\n"
                               "length = 32\n"
                               "count = 100\n"
                               "interval = \"8ms\"\n"
                               "arrival = \"poisson\"\n"
                               "distance = 150\n"
                               "[[transmitter]]\n"
                               "name = \"b\"\n"
                               "start = \"100ms\"\n"
                               "channel = 60\n"
                               "data_rate = \"250kbps\"\n"
                               "address = \"C2C2C2C2C4\"\n"
                               "pattern = \"counter\"\n"
                               "length = 32\n"
                               "count = 100\n"
                               "interval = \"8ms\"\n"
                               "jitter = \"4ms\"\n");
  const auto run_with = [&](const std::string& seed, const std::string& report) {
    return run("--scenario '" + file.string() + "' --for 1.5s " + seed + " --report '" + path(report) + "'");
  };
  const ProgramRun first = run_with("", "1.json");
  const ProgramRun again = run_with("--seed 11", "2.json");
  const ProgramRun other = run_with("--seed 12", "3.json");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, again.out);
  EXPECT_EQ(first.err, again.err);
  EXPECT_EQ(read_text(dir_ / "1.json"), read_text(dir_ / "2.json"));
  EXPECT_NE(first.err.find("transmitters: seed 11, "), std::string::npos) << first.err;
  EXPECT_NE(other.err.find("transmitters: seed 12, "), std::string::npos) << "--seed wins over the scenario";
  EXPECT_NE(first.err.substr(first.err.find("transmitters:")),
            other.err.substr(other.err.find("transmitters:")))
      << "another seed, other arrivals and losses";
  const auto json = nlohmann::json::parse(read_text(dir_ / "1.json"));
  EXPECT_EQ(json["seed"], 11u);
  EXPECT_EQ(json["air"]["shadowing_db"], 6.0);
  EXPECT_TRUE(json["air"]["capture_db"].is_null()) << "the datasheet's figures";
}

TEST_F(AirRun, DefaultRetransmitDelayAt250KbpsLetsTheAcknowledgementBack) {
  // No retransmit_delay: 500 us at 250 kbit/s, where 250 us (the chip's reset value) would end
  // before the 130 us turnaround and the 260 us acknowledgement.
  const auto file = write_file("plain.toml",
                               "[[transmitter]]\n"
                               "name = \"plain\"\n"
                               "start = \"100ms\"\n"
                               "channel = 60\n"
                               "data_rate = \"250kbps\"\n"
                               "address = \"C2C2C2C2C2\"\n"
                               "pattern = \"counter\"\n"
                               "length = 32\n"
                               "count = 300\n"
                               "interval = \"10ms\"\n");
  const ProgramRun result = run("--scenario '" + file.string() + "' --for 3.2s");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("plain (channel 60, 250kbps, address C2C2C2C2C2, 0 dBm, 1 m): sent 300, "),
            std::string::npos)
      << result.err;
  // Every packet the chip stored was acknowledged back (the rest found the RX FIFO full while the
  // firmware slept or printed).
  const std::regex counts(R"(delivered (\d+), fifo_full \d+, duplicates (\d+), .* acknowledged (\d+), lost)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(result.err, m, counts)) << result.err;
  EXPECT_GT(std::stoul(m[1]), 200u);
  EXPECT_EQ(std::stoul(m[3]), std::stoul(m[1]) + std::stoul(m[2])) << result.err;
  const ProgramRun refused = run(
      "--scenario '" + write_file("short.toml", read_text(file) + "retransmit_delay = \"250us\"\n").string() +
      "' --for 10ms");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(
      refused.err.find("key 'retransmit_delay': 250us is shorter than the acknowledgement needs at 250kbps "
                       "(130us turnaround + 260us acknowledgement): at least 500us"),
      std::string::npos)
      << refused.err;
}

TEST_F(AirRun, SeedThatIsNotANumberIsRefused) {
  for (const char* bad : {"-1", "x", "1.5", "99999999999999999999999"}) {
    const ProgramRun result = run(std::string("--for 10ms --seed ") + bad);
    EXPECT_EQ(result.exit_code, 1) << bad;
    EXPECT_NE(result.err.find(std::string("--seed: '") + bad + "' is not a whole number"), std::string::npos)
        << result.err;
  }
}

}  // namespace
