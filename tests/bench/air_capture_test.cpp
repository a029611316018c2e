// The air's capture file (--pcap) read by the real Wireshark: Debian's tshark with our Lua
// dissector must decode every record of the demo, with the fields `--trace radio` gives for the
// same packets, a CRC verdict that agrees with the simulator's, and outcome filters that select
// exactly the losses the transmitter summary counts. The header's layout is pinned down byte by
// byte, and the file is the same for the same seed and whole after SIGTERM.
#include <gtest/gtest.h>

#include <bitset>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_program.hpp"
#include "console_texts.hpp"
#include "corvane/sim/views/air_capture_file.hpp"
#include "program_run.hpp"
#include "programs_under_test.hpp"

namespace capture_checks {

using corvane::test_support::BackgroundProgram;
using corvane::test_support::kImage;
using corvane::test_support::kSim;
using corvane::test_support::quote;
using corvane::test_support::read_file;
using corvane::test_support::run_shell;
using corvane::test_support::RunOptions;
using corvane::test_support::ScratchDir;
namespace views = corvane::sim::views;
namespace radio = corvane::sim::radio;

const std::string kDemo = CORVANE_DEMO_SCENARIO;
const std::string kDissector = CORVANE_DISSECTOR;
const std::string kExpertError = "8388608";  // Wireshark's PI_ERROR, as tshark prints _ws.expert.severity

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (const std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Bits that differ between two hexadecimal strings of one length.
unsigned differing_bits(const std::string& a, const std::string& b) {
  unsigned count = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    count += std::bitset<4>(std::stoul(a.substr(i, 1), nullptr, 16) ^ std::stoul(b.substr(i, 1), nullptr, 16))
                 .count();
  return count;
}

TEST(CaptureRecord, HeaderThenTheBitsAsOnTheAir) {
  views::AirTransmission packet;
  packet.kind = radio::AirRecord::Kind::packet;
  packet.number = 0x0102030405060708;
  packet.interferer = 9;
  packet.source_index = 2;
  packet.channel = 60;
  packet.rate = radio::DataRate::kbps250;
  packet.address_bytes = 5;
  packet.crc_bytes = 1;
  packet.transmit_dbm = -6;
  packet.power_dbm = -61.25;
  packet.centre_mhz = 2460;
  packet.width_mhz = 1;
  packet.outcome = views::AirOutcome::collided;
  packet.attempt = 3;
  packet.fields.address = 0xC2C2C2C2C2;
  packet.fields.length_field = 1;
  packet.fields.packet_id = 2;
  packet.fields.no_ack = true;
  packet.fields.payload = {0xAB};
  packet.fields.crc = 0x5A;  // as it arrived: the record keeps it, right or wrong

  views::AirTransmission burst;
  burst.kind = radio::AirRecord::Kind::burst;
  burst.number = 7;
  burst.source_index = 0;
  burst.channel = 52;
  burst.transmit_dbm = 20;
  burst.power_dbm = -69.5;
  burst.centre_mhz = 2462;
  burst.width_mhz = 20;

  views::AirTransmission ack;
  ack.kind = radio::AirRecord::Kind::acknowledgement;
  ack.number = 4;
  ack.channel = 125;
  ack.rate = radio::DataRate::mbps2;
  ack.address_bytes = 3;
  ack.crc_bytes = 2;
  ack.centre_mhz = 2525;
  ack.width_mhz = 2;
  ack.outcome = views::AirOutcome::heard;
  ack.fields.address = 0x123456;
  ack.fields.packet_id = 1;
  ack.fields.crc = 0xBEEF;

  struct Case {
    const char* name;
    views::AirTransmission transmission;
    std::string expected;
  };
  const Case cases[] = {
      // address C2x5; control field 000001 10 1; payload 10101011; CRC 01011010; 7 bits of padding.
      {"data packet", packet,
       "0124"
       "00"
       "3c"
       "00"
       "05"
       "01"
       "fa"
       "e813"
       "01"
       "03"
       "0002"
       "0000"
       "0102030405060708"
       "0000000000000009"
       "6018"
       "000a"
       "c2c2c2c2c2"
       "06"
       "d5"
       "ad"
       "00"},
      {"interferer burst: a header alone", burst,
       "0124"
       "02"
       "34"
       "ff"
       "00"
       "00"
       "14"
       "e4da"
       "08"
       "00"
       "0000"
       "0000"
       "0000000000000007"
       "0000000000000000"
       "602c"
       "00c8"},
      // address 123456; control 000000 01 0; CRC BEEF; 7 bits of padding.
      {"acknowledgement from the receiver", ack,
       "0124"
       "01"
       "7d"
       "02"
       "03"
       "02"
       "00"
       "0000"
       "00"
       "00"
       "ffff"
       "0000"
       "0000000000000004"
       "0000000000000000"
       "62a2"
       "0014"
       "123456"
       "01"
       "5f"
       "77"
       "80"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(views::capture_record(c.transmission)), c.expected) << c.name;
}

class AirCapture : public ::testing::Test {
 protected:
  corvane::test_support::ProgramRun simulate(const std::string& capture, const std::string& trace) {
    return run_shell(quote(kSim) + " " + quote(kImage) + " --scenario " + quote(kDemo) +
                         " --for 3s --trace radio --trace-file " + quote((dir_ / trace).string()) +
                         " --pcap " + quote((dir_ / capture).string()),
                     dir_.path(), RunOptions().within(std::chrono::seconds(120)));
  }
  corvane::test_support::ProgramRun tshark(const std::string& capture, const std::string& arguments) {
    return run_shell("tshark -X lua_script:" + quote(kDissector) + " -r " + quote((dir_ / capture).string()) +
                         " " + arguments,
                     dir_.path(), RunOptions().within(std::chrono::seconds(120)));
  }
  ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// The outcome the radio trace gives a packet, from the chip's line about it.
std::string traced_outcome(const std::string& line) {
  if (line.starts_with("stored on pipe")) return "heard";
  if (line.starts_with("is a copy")) return "duplicate";
  const std::string why = line.substr(std::string("not heard: ").size());
  const std::pair<const char*, const char*> reasons[] = {
      {"collided with", "collided"},
      {"RX FIFO full", "FIFO full"},
      {"no enabled pipe has address", "address not ours"},
      {"matches no pipe", "noise"},
      {"bit errors, CRC fails", "CRC failed"},
      {"length field corrupted", "CRC failed"},
      {"payload length above", "CRC failed"},
  };
  for (const auto& [text, outcome] : reasons) {
    if (why.find(text) != std::string::npos) return outcome;
  }
  return "not received";
}

TEST_F(AirCapture, WiresharkReadsWhatTheRadioTraceSaysRecordForRecord) {
  const auto run = simulate("air.pcap", "trace.txt");
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // The trace: each attempt when it goes on the air, then the chip's verdict at its end.
  struct Traced {
    std::string time, channel, address, pid, payload, outcome;
  };
  std::vector<Traced> traced;
  std::map<std::string, std::size_t> by_label;
  const std::regex sent(
      R"(\[\s*([0-9.]+)\] radio: air: ('[^']*' packet \d+ \(attempt \d+\)) on the air on channel (\d+) to ([0-9A-F]+), PID (\d), payload ([0-9A-F]*))");
  const std::regex judged(R"(radio: chip: ('[^']*' packet \d+ \(attempt \d+\)) (.*))");
  std::istringstream trace(read_file(dir_ / "trace.txt"));
  for (std::string line; std::getline(trace, line);) {
    std::smatch m;
    if (std::regex_search(line, m, sent)) {
      by_label[m[2]] = traced.size();
      traced.push_back({m[1], m[3], lower(m[4]), m[5], lower(m[6]), ""});
    } else if (std::regex_search(line, m, judged) && by_label.count(m[1]) > 0) {
      traced[by_label[m[1]]].outcome = traced_outcome(m[2]);
    }
  }
  while (!traced.empty() && traced.back().outcome.empty()) traced.pop_back();  // still on the air at the end
  ASSERT_GT(traced.size(), 100u);

  const auto fields =
      tshark("air.pcap",
             "-T fields -E separator=/t -e frame.time_epoch -e corvane.kind -e corvane.channel "
             "-e corvane.address -e corvane.pid -e corvane.payload -e corvane.outcome "
             "-e corvane.crc_status -e corvane.bit_errors -e _ws.malformed -e _ws.expert.severity");
  ASSERT_EQ(fields.exit_code, 0) << fields.err;
  EXPECT_EQ(fields.err.find("Lua"), std::string::npos) << fields.err;
  std::size_t next = 0, records = 0, corrupted = 0;
  std::map<std::string, unsigned> outcomes;
  for (const std::string& row : split(fields.out, '\n')) {
    const std::vector<std::string> f = split(row + "\t", '\t');
    ASSERT_GE(f.size(), 9u) << row;
    ++records;
    const std::string where = "record " + std::to_string(records) + ": " + row;
    EXPECT_TRUE(f.size() < 10 || f[9].empty()) << "malformed: " << where;
    // No error note either (a Lua error in the dissector is one); a bad CRC is only a warning.
    EXPECT_TRUE(f.size() < 11 || f[10].find(kExpertError) == std::string::npos) << "error note: " << where;
    const std::string& outcome = f[6];
    ++outcomes[f[1] + " " + outcome];
    if (f[1] == "2") continue;  // an interferer's burst
    // The dissector's own CRC check against the simulator's verdict.
    if (outcome == "heard" || outcome == "duplicate" || outcome == "FIFO full") {
      EXPECT_EQ(f[7], "good") << where;
    } else if (outcome == "noise" || outcome == "CRC failed") {
      EXPECT_EQ(f[7], "bad") << where;
    }
    if (f[1] != "0") continue;  // acknowledgements have no line of their own in the trace
    ASSERT_LT(next, traced.size()) << "more data packets in the capture than in the trace: " << where;
    const Traced& t = traced[next++];
    EXPECT_EQ(f[0], t.time) << where;
    EXPECT_EQ(f[2], t.channel) << where;
    EXPECT_EQ(f[4], t.pid) << where;
    EXPECT_EQ(outcome, t.outcome) << where;
    const unsigned bit_errors = static_cast<unsigned>(std::stoul(f[8]));
    if (bit_errors == 0) {
      EXPECT_EQ(f[3], t.address) << where;
      EXPECT_EQ(f[5], t.payload) << where;
    } else {
      ++corrupted;  // as it arrived: no more bits differ than flipped
      EXPECT_LE(differing_bits(f[3] + f[5], t.address + t.payload), bit_errors) << where;
    }
  }
  EXPECT_EQ(next, traced.size()) << "every traced packet that ended is in the capture";
  EXPECT_GT(outcomes["2 none"], 100u) << "the Wi-Fi's bursts are records of their own";
  EXPECT_GT(corrupted, 0u) << "the far sensor's packets arrive with bit errors";
  for (const char* seen : {"0 heard", "0 collided", "0 FIFO full", "0 not received", "1 heard"})
    EXPECT_GT(outcomes[seen], 0u) << "the demo shows " << seen;

  // The losses the summary counts (data packets and acknowledgements alike), by a display filter.
  unsigned collided = 0, noise = 0;
  const std::regex counts(R"(collided (\d+), noise (\d+))");
  for (std::sregex_iterator it(run.err.begin(), run.err.end(), counts), end; it != end; ++it) {
    collided += static_cast<unsigned>(std::stoul((*it)[1]));
    noise += static_cast<unsigned>(std::stoul((*it)[2]));
  }
  ASSERT_GT(collided, 0u) << run.err;
  const auto lost = tshark("air.pcap",
                           "-T fields -e corvane.outcome -Y 'corvane.outcome == \"collided\" || "
                           "corvane.outcome == \"noise\" || corvane.outcome == \"CRC failed\"'");
  ASSERT_EQ(lost.exit_code, 0) << lost.err;
  std::map<std::string, unsigned> filtered;
  for (const std::string& outcome : split(lost.out, '\n')) ++filtered[outcome];
  EXPECT_EQ(filtered["collided"], collided);
  EXPECT_EQ(filtered["noise"] + filtered["CRC failed"], noise);
  for (const auto& [outcome, count] : filtered)
    EXPECT_TRUE(outcome == "collided" || outcome == "noise" || outcome == "CRC failed")
        << outcome << " selected";

  // The same seed, the same file.
  ASSERT_EQ(simulate("again.pcap", "again.txt").exit_code, 0);
  EXPECT_EQ(read_file(dir_ / "air.pcap"), read_file(dir_ / "again.pcap"));
}

TEST_F(AirCapture, FileIsCompleteAfterTheRunIsKilled) {
  BackgroundProgram board({kSim, kImage, "--realtime", "--scenario", kDemo, "--for", "60s", "--pcap",
                           (dir_ / "air.pcap").string()},
                          dir_.path());
  // The first packets are on the air from 0.1 s on; the demo's sixth pipe is printed at 1 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (board.out().find("#5") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  board.signal(SIGTERM);
  ASSERT_EQ(board.wait_exit(std::chrono::seconds(30)), 143) << board.err();
  const auto read = tshark("air.pcap", "-T fields -e corvane.record");
  EXPECT_EQ(read.exit_code, 0) << "a whole file, not cut in a record: " << read.err;
  EXPECT_GT(split(read.out, '\n').size(), 6u) << read.out;
}

TEST(AirCaptureOptions, FilesThatMustNotBeWrittenAreRefusedBeforeTheRun) {
  ScratchDir dir("AirCaptureOptions");
  std::ofstream(dir / "taken.pcap") << "keep";
  struct Case {
    const char* name;
    std::string arguments;
    std::string message;
  };
  const std::string demo = " --scenario " + quote(kDemo);
  const Case cases[] = {
      {"onto the image", "--pcap " + quote(kImage), "--pcap: " + kImage + " is an input of this run"},
      {"onto the scenario", demo + " --pcap " + quote(kDemo),
       "--pcap: " + kDemo + " is an input of this run"},
      {"a directory", "--pcap " + quote(dir.path().string()), "is a directory"},
      {"in a folder that does not exist", "--pcap " + quote((dir / "absent" / "a.pcap").string()),
       "--pcap: cannot write " + (dir / "absent" / "a.pcap").string()},
      {"without the radio chip", "--miso high --pcap " + quote((dir / "a.pcap").string()),
       "--pcap: no radio chip is fitted"},
  };
  for (const Case& c : cases) {
    const auto run = run_shell(quote(kSim) + " " + quote(kImage) + " --for 10ms " + c.arguments, dir.path());
    EXPECT_EQ(run.exit_code, 1) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << "\n" << run.err;
  }
  EXPECT_EQ(read_file(dir / "taken.pcap"), "keep");
}

}  // namespace capture_checks
