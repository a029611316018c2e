// The timeline (--timeline) as Perfetto reads it: Trace Event JSON whose tracks hold slices that
// nest or follow one another, a RX FIFO counter within the chip's three places, console slices whose
// texts make up stdout, SPI byte slices that are `--trace spi` in count and order, transmitters
// that retransmit and lose packets, the thread running or asleep and the handlers between; the same bytes for
// the same seed, a window that keeps only its stretch, and a whole file after SIGTERM.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <csignal>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "background_program.hpp"
#include "program_run.hpp"
#include "programs_under_test.hpp"

namespace timeline_checks {

using corvane::test_support::BackgroundProgram;
using corvane::test_support::kImage;
using corvane::test_support::kSim;
using corvane::test_support::quote;
using corvane::test_support::read_file;
using corvane::test_support::run_shell;
using corvane::test_support::RunOptions;
using corvane::test_support::ScratchDir;
using nlohmann::json;

const std::string kDemoScenario = CORVANE_DEMO_SCENARIO;
const std::string kTargetImages = CORVANE_TARGET_IMAGES_DIR;

// Picoseconds, from microseconds with six decimals.
std::int64_t picoseconds(const json& microseconds) { return std::llround(microseconds.get<double>() * 1e6); }

struct Slice {
  std::int64_t start, end;
  std::string name;
  json args;
};

// The complete slices of each track (process, thread), in file order.
std::map<std::pair<int, int>, std::vector<Slice>> tracks_of(const json& events) {
  std::map<std::pair<int, int>, std::vector<Slice>> tracks;
  for (const json& e : events) {
    if (e["ph"] != "X") continue;
    const std::int64_t start = picoseconds(e["ts"]);
    tracks[{e["pid"], e["tid"]}].push_back(
        {start, start + picoseconds(e["dur"]), e["name"], e.value("args", json::object())});
  }
  return tracks;
}

// Names of processes and threads from the metadata events.
std::map<std::pair<int, int>, std::string> names_of(const json& events) {
  std::map<std::pair<int, int>, std::string> names;
  for (const json& e : events) {
    if (e["name"] == "process_name") names[{e["pid"], -1}] = e["args"]["name"];
    if (e["name"] == "thread_name") names[{e["pid"], e["tid"]}] = e["args"]["name"];
  }
  return names;
}

std::pair<int, int> track_named(const std::map<std::pair<int, int>, std::string>& names,
                                const std::string& name) {
  for (const auto& [key, text] : names) {
    if (text == name && key.second >= 0) return key;
  }
  ADD_FAILURE() << "no track named " << name;
  return {0, 0};
}

// The first slice that overlaps another on its track without lying inside it, described; empty
// when every slice nests in or follows the ones before.
std::string partial_overlap(std::vector<Slice> slices) {
  std::stable_sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<const Slice*> open;
  for (const Slice& s : slices) {
    while (!open.empty() && open.back()->end <= s.start) open.pop_back();
    if (!open.empty() && s.end > open.back()->end)
      return "'" + s.name + "' at " + std::to_string(s.start) + " ps crosses the end of '" +
             open.back()->name + "'";
    open.push_back(&s);
  }
  return {};
}

class Timeline : public ::testing::Test {
 protected:
  corvane::test_support::ProgramRun simulate(const std::string& image, const std::string& arguments) {
    return run_shell(quote(kSim) + " " + quote(image) + " " + arguments, dir_.path(),
                     RunOptions().within(std::chrono::seconds(120)));
  }
  json load(const std::string& file) {
    const json document = json::parse(read_file(dir_ / file));  // throws (and fails) on bad JSON
    return document.at("traceEvents");
  }
  std::string path(const std::string& file) { return quote((dir_ / file).string()); }
  ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(Timeline, DemoTracksAreWellFormedAndAgreeWithTracesAndConsole) {
  const std::string arguments = "--scenario " + quote(kDemoScenario) + " --for 3s --trace spi --trace-file " +
                                path("spi.txt") + " --timeline ";
  const auto run = simulate(kImage, arguments + path("timeline.json"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json events = load("timeline.json");
  const auto tracks = tracks_of(events);
  const auto names = names_of(events);

  for (const auto& [track, slices] : tracks) {
    EXPECT_EQ(partial_overlap(slices), "")
        << "track " << names.at(track) << " of " << names.at({track.first, -1});
  }

  // The RX FIFO holds three payloads at most, and the demo fills it.
  double highest = -1;
  for (const json& e : events) {
    if (e["ph"] != "C" || e["name"] != "RX FIFO") continue;
    const double level = e["args"]["value"];
    EXPECT_TRUE(level >= 0 && level <= 3) << e.dump();
    highest = std::max(highest, level);
  }
  EXPECT_EQ(highest, 3);

  // The console lines' texts, joined, are stdout.
  std::string console;
  for (const Slice& line : tracks.at(track_named(names, "USART2 console lines")))
    console += line.args["text"].get<std::string>();
  EXPECT_EQ(console, run.out);

  // SPI bytes as --trace spi prints them, in count and order; each inside a transaction.
  std::vector<std::string> traced;
  const std::string trace = read_file(dir_ / "spi.txt");
  const std::regex byte_line(R"(spi: SPI1: (MOSI 0x[0-9A-F]{2}  MISO 0x[0-9A-F]{2})\n)");
  for (std::sregex_iterator it(trace.begin(), trace.end(), byte_line), end; it != end; ++it)
    traced.push_back((*it)[1]);
  const auto& bytes = tracks.at(track_named(names, "SPI1 bytes"));
  std::vector<std::string> shown;
  for (const Slice& b : bytes) shown.push_back(b.name);
  ASSERT_GT(traced.size(), 100u);
  EXPECT_EQ(shown, traced);
  const auto& transactions = tracks.at(track_named(names, "SPI1 transactions"));
  std::size_t in_transactions = 0;
  std::map<std::string, unsigned> commands;
  for (const Slice& t : transactions) {
    in_transactions += std::stoul(t.args["bytes"].dump());
    ++commands[t.name];
  }
  EXPECT_EQ(in_transactions, bytes.size());
  EXPECT_GT(commands["R_RX_PAYLOAD"], 5u) << "the firmware reads every payload";
  EXPECT_GT(commands["W_REGISTER CONFIG"], 0u);

  // The chip's modes, the transmitters' retransmissions and losses, the air's overlaps, the handlers.
  std::map<std::string, unsigned> modes;
  for (const Slice& m : tracks.at(track_named(names, "mode"))) ++modes[m.name];
  for (const char* mode : {"power-down", "start-up", "standby", "RX settling", "RX"})
    EXPECT_GT(modes[mode], 0u) << mode;
  const auto& twin = tracks.at(track_named(names, "twin-a"));
  EXPECT_TRUE(std::any_of(twin.begin(), twin.end(),
                          [](const Slice& s) { return s.name.find("retransmission") != std::string::npos; }));
  unsigned lost = 0;
  for (const json& e : events) lost += e["ph"] == "i" && e["name"] == "lost" ? 1 : 0;
  EXPECT_GT(lost, 0u);
  unsigned overlap_tracks = 0;
  for (const auto& [key, name] : names) overlap_tracks += name.starts_with("channel 60 overlap") ? 1 : 0;
  EXPECT_GT(overlap_tracks, 0u) << "the twins collide on channel 60";
  EXPECT_FALSE(tracks.at(track_named(names, "handlers")).empty());

  // The same seed, the same bytes.
  ASSERT_EQ(simulate(kImage, arguments + path("again.json")).exit_code, 0);
  EXPECT_EQ(read_file(dir_ / "timeline.json"), read_file(dir_ / "again.json"));
}

TEST_F(Timeline, WindowKeepsOnlyItsStretchWithCountersStartedAtItsStart) {
  const auto run = simulate(kImage, "--scenario " + quote(kDemoScenario) +
                                        " --for 2s --timeline-from 1s --timeline-for 100ms --timeline " +
                                        path("window.json"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json events = load("window.json");
  const std::int64_t from = 1'000'000'000'000, until = 1'100'000'000'000;
  std::map<std::string, std::int64_t> first_counter;
  unsigned slices = 0;
  for (const json& e : events) {
    if (e["ph"] == "M") continue;
    const std::int64_t at = picoseconds(e["ts"]);
    EXPECT_GE(at, from) << e.dump();
    EXPECT_LE(at + (e.contains("dur") ? picoseconds(e["dur"]) : 0), until) << e.dump();
    if (e["ph"] == "C") first_counter.try_emplace(e["name"], at);
    slices += e["ph"] == "X" ? 1 : 0;
  }
  EXPECT_GT(slices, 10u);
  EXPECT_EQ(first_counter["RX FIFO"], from);
  EXPECT_EQ(first_counter["IRQ (0: asserted)"], from);
}

TEST_F(Timeline, SleepInWfeAndTheHandlerThatWakesItFollowEachOther) {
  // Sleeps in wfe and is woken by SysTick every millisecond.
  const auto run =
      simulate(kTargetImages + "/wfe_idle.elf", "--miso high --for 5ms --timeline " + path("wfe.json"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json events = load("wfe.json");
  const auto tracks = tracks_of(events);
  const auto names = names_of(events);
  const auto& thread = tracks.at(track_named(names, "thread"));
  const auto& handlers = tracks.at(track_named(names, "handlers"));
  std::vector<Slice> sleeps;
  std::copy_if(thread.begin(), thread.end(), std::back_inserter(sleeps),
               [](const Slice& s) { return s.name == "wfe"; });
  ASSERT_GE(sleeps.size(), 3u);
  ASSERT_GE(handlers.size(), 3u);
  for (std::size_t i = 0; i + 1 < sleeps.size() && i < handlers.size(); ++i) {
    EXPECT_EQ(sleeps[i].name, "wfe");
    EXPECT_EQ(handlers[i].name, "SysTick");
    EXPECT_EQ(sleeps[i].end, handlers[i].start) << "the tick that wakes the core is taken at once";
    EXPECT_LE(handlers[i].end, sleeps[i + 1].start);
  }
  // The thread runs between the handler's return and the next sleep: the track has no gap but where
  // a handler ran, and nothing on it overlaps a handler.
  for (std::size_t i = 0; i + 1 < thread.size(); ++i) {
    const bool handler_between = std::any_of(handlers.begin(), handlers.end(), [&](const Slice& h) {
      return h.start >= thread[i].end && h.end <= thread[i + 1].start;
    });
    if (!handler_between) {
      EXPECT_EQ(thread[i].end, thread[i + 1].start) << thread[i].name << " then " << thread[i + 1].name;
    }
    for (const Slice& h : handlers)
      EXPECT_FALSE(h.start < thread[i].end && thread[i].start < h.end)
          << thread[i].name << " under " << h.name;
  }
  EXPECT_EQ(thread.front().name, "running") << "from reset to the first wfe";
}

TEST_F(Timeline, TransmittingChipShowsEveryAttemptOnItsModeTrack) {
  // A sensor node with nobody to answer: each reading goes on the air 16 times (ARC 15), each
  // attempt followed by the wait for an acknowledgement that never comes.
  const auto run =
      simulate(CORVANE_SENSOR_NODE_IMAGE, "--for 120ms --trace radio --trace-file " + path("radio.txt") +
                                              " --timeline " + path("node.json"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json events = load("node.json");
  const auto tracks = tracks_of(events);
  const auto& mode = tracks.at(track_named(names_of(events), "mode"));
  EXPECT_EQ(partial_overlap(mode), "");

  // The chip's packets as --trace radio gives them: "[   0.008132475] radio: chip: TX 'chip' ...".
  std::vector<std::int64_t> sent_ns;
  const std::string trace = read_file(dir_ / "radio.txt");
  const std::regex tx_line(R"(\[\s*(\d+)\.(\d{9})\] radio: chip: TX ')");
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), tx_line); it != std::sregex_iterator();
       ++it)
    sent_ns.push_back(std::stoll((*it)[1]) * 1'000'000'000 + std::stoll((*it)[2]));
  ASSERT_GT(sent_ns.size(), 16u) << "a whole reading's attempts and some of the next";

  std::vector<std::int64_t> tx_starts_ns;
  for (std::size_t i = 0; i < mode.size(); ++i) {
    if (mode[i].name != "TX") continue;
    tx_starts_ns.push_back(mode[i].start / 1000);
    if (i + 1 < mode.size()) {
      EXPECT_EQ(mode[i + 1].name, "waiting for the acknowledgement");
      EXPECT_EQ(mode[i + 1].start, mode[i].end);
    }
  }
  EXPECT_EQ(tx_starts_ns, sent_ns);
}

TEST_F(Timeline, FileIsCompleteAfterTheRunIsKilled) {
  BackgroundProgram board({kSim, kImage, "--realtime", "--scenario", kDemoScenario, "--for", "60s",
                           "--timeline", (dir_ / "killed.json").string()},
                          dir_.path());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (board.out().find("#2") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  board.signal(SIGTERM);
  ASSERT_EQ(board.wait_exit(std::chrono::seconds(30)), 143) << board.err();
  const json events = load("killed.json");
  EXPECT_GT(events.size(), 100u);
}

TEST(TimelineOptions, FilesAndTimesThatCannotBeUsedAreRefusedBeforeTheRun) {
  ScratchDir dir("TimelineOptions");
  struct Case {
    const char* name;
    std::string arguments;
    std::string message;
  };
  const std::string out = quote((dir / "t.json").string());
  const Case cases[] = {
      {"onto the image", "--timeline " + quote(kImage), "--timeline: " + kImage + " is an input of this run"},
      {"onto the capture", "--pcap " + out + " --timeline " + out,
       "--timeline: " + (dir / "t.json").string() + " is an input"},
      {"in a folder that does not exist", "--timeline " + quote((dir / "absent" / "t.json").string()),
       "--timeline: cannot write"},
      {"a start without a unit", "--timeline " + out + " --timeline-from 10",
       "--timeline-from: '10' is not a time"},
      {"a length that is no duration", "--timeline " + out + " --timeline-for soon",
       "--timeline-for: 'soon' is not a duration"},
      {"a window without a timeline", "--timeline-from 1s", "--timeline-from requires --timeline"},
  };
  for (const Case& c : cases) {
    const auto run = run_shell(quote(kSim) + " " + quote(kImage) + " --for 10ms " + c.arguments, dir.path());
    EXPECT_EQ(run.exit_code, 1) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << "\n" << run.err;
  }
}

}  // namespace timeline_checks
