// corvane-sweep end to end on the real image: a small sweep's CSV and plots, shards merged, an
// interrupted run resumed, the no-acknowledgement Poisson points against pure ALOHA, refused
// sweep files and options, and a point whose image faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "background_program.hpp"
#include "program_run.hpp"

namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

const std::string kSweep = CORVANE_SWEEP;
const std::string kTargetImages = CORVANE_TARGET_IMAGES_DIR;
const std::string kReadme = CORVANE_SOURCE_DIR "/README.md";

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string sweep_command(const fs::path& file, const std::string& options) {
  return quote(kSweep) + " " + quote(file.string()) + " " + options;
}

// A few points of short duration: light and heavy load, with and without acknowledgement.
const std::string kSmallSweep = R"(duration = "400ms"
drain = "600ms"
seeds = 1
[axes]
transmitters = [1, 3]
interval = ["25ms", "200ms"]
auto_ack = [true, false]
)";

using Row = std::map<std::string, std::string>;

std::vector<std::string> split_csv(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

// The rows of a results.csv by column name; the header checked against the README's.
std::vector<Row> read_rows(const fs::path& file) {
  std::istringstream in(read_file(file));
  std::string header;
  std::getline(in, header);
  EXPECT_NE(read_file(kReadme).find("\n" + header + "\n"), std::string::npos)
      << "the README does not document the header " << header;
  const std::vector<std::string> names = split_csv(header);
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = split_csv(line);
    EXPECT_EQ(fields.size(), names.size()) << line;
    Row row;
    for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i) row[names[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

// The progress lines of a run whose stderr is no terminal: "point 3/8 done: ...".
long point_lines(const std::string& err) {
  const std::regex line("(^|\n)point [0-9]+/[0-9]+ done: ");
  return std::distance(std::sregex_iterator(err.begin(), err.end(), line), std::sregex_iterator());
}

std::uint64_t n(const Row& row, const std::string& column) { return std::stoull(row.at(column)); }

TEST(SweepCli, SmallSweepWritesRowsThatAddUpAndPlotsWithTheirAxes) {
  ScratchDir dir("sweep-small");
  write(dir / "small.toml", kSmallSweep);
  const ProgramRun run =
      run_shell(sweep_command(dir / "small.toml", "--jobs 2 --out " + quote((dir / "out").string())),
                dir.path(), RunOptions().within(std::chrono::seconds(300)));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Not a terminal: one plain line per point (matplotlib may add its own, building its font cache).
  EXPECT_EQ(point_lines(run.err), 8) << run.err;

  const std::vector<Row> rows = read_rows(dir / "out" / "results.csv");
  ASSERT_EQ(rows.size(), 8u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE("point " + r.at("point"));
    EXPECT_EQ(n(r, "point"), i);
    EXPECT_EQ(r.at("status"), "ok");
    // Periodic senders send every slot inside the duration (a whole number of intervals here), no more.
    EXPECT_EQ(n(r, "sent"), n(r, "transmitters") *
                                static_cast<std::uint64_t>(std::lround(std::stod(r.at("duration_s")) * 1000 /
                                                                       std::stod(r.at("interval_ms")))));
    EXPECT_EQ(n(r, "sent"), n(r, "delivered") + n(r, "lost_collided") + n(r, "lost_noise") +
                                n(r, "lost_fifo_full") + n(r, "lost_duplicate") + n(r, "lost_unheard") +
                                n(r, "in_flight"));
    EXPECT_EQ(n(r, "heard"), n(r, "delivered") + n(r, "lost_fifo_full") + n(r, "lost_duplicate"));
    EXPECT_EQ(n(r, "delivered"), n(r, "printed") + n(r, "unprinted"));
    EXPECT_EQ(n(r, "report_lines"), n(r, "printed") + n(r, "repeat_lines") + n(r, "other_lines"));
    EXPECT_GE(n(r, "attempts"), n(r, "sent"));
    if (r.at("auto_ack") == "true") {
      EXPECT_LE(n(r, "acknowledged") + n(r, "gave_up"), n(r, "sent"));
    } else {
      EXPECT_EQ(n(r, "attempts"), n(r, "sent"));
      EXPECT_EQ(n(r, "acknowledged"), 0u);
    }
    // The spread over the transmitters brackets their mean.
    for (const std::string count : {"sent", "attempts", "heard", "delivered", "printed"}) {
      EXPECT_LE(n(r, count + "_min") * n(r, "transmitters"), n(r, count)) << count;
      EXPECT_GE(n(r, count + "_max") * n(r, "transmitters"), n(r, count)) << count;
      EXPECT_LE(n(r, count + "_min"), n(r, count + "_max")) << count;
    }
    const double printed = std::stod(r.at("printed_fraction"));
    EXPECT_LE(std::stod(r.at("printed_fraction_min")), printed + 1e-4);
    EXPECT_GE(std::stod(r.at("printed_fraction_max")), printed - 1e-4);
    if (n(r, "printed") > 0) {
      EXPECT_LE(std::stod(r.at("latency_median_ms")), std::stod(r.at("latency_p95_ms")));
      EXPECT_LE(std::stod(r.at("latency_p95_ms")), std::stod(r.at("latency_max_ms")));
      // A report line is some 70 bytes at 115200 baud: no packet gets there faster.
      EXPECT_GT(std::stod(r.at("latency_median_ms")), 6.0);
    }
  }
  // One transmitter every 200 ms: the firmware keeps up and prints every packet.
  EXPECT_EQ(rows[1].at("transmitters"), "1");
  EXPECT_EQ(rows[1].at("interval_ms"), "200.000");
  EXPECT_EQ(n(rows[1], "printed"), n(rows[1], "sent"));

  for (const std::string name : {"delivery", "losses", "latency"}) {
    const std::string png = read_file(dir / "out" / (name + ".png"));
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    const std::string svg = read_file(dir / "out" / (name + ".svg"));
    EXPECT_NE(svg.find("<svg"), std::string::npos) << name;
    EXPECT_NE(svg.find("</svg>"), std::string::npos) << name;
    EXPECT_NE(svg.find("seed 1"), std::string::npos) << name << ": the title names the seed";
    EXPECT_NE(svg.find("corvane.elf (image "), std::string::npos) << name << ": the title names the image";
  }
  const std::string delivery = read_file(dir / "out" / "delivery.svg");
  EXPECT_NE(delivery.find("offered load G (packets per packet air time)"), std::string::npos);
  EXPECT_NE(delivery.find("fraction of packets sent"), std::string::npos);
  EXPECT_NE(delivery.find("pure ALOHA"), std::string::npos) << "the sweep has points without acknowledgement";
  EXPECT_NE(read_file(dir / "out" / "losses.svg").find("interval per transmitter (ms)"), std::string::npos);
  EXPECT_NE(read_file(dir / "out" / "latency.svg")
                .find("latency, first bit on the air to end of console line (ms)"),
            std::string::npos);
}

TEST(SweepCli, ShardsMergedEqualTheUnshardedRunByteForByte) {
  ScratchDir dir("sweep-shards");
  write(dir / "small.toml", kSmallSweep);
  const auto sweep = [&](const std::string& options) {
    const ProgramRun run = run_shell(sweep_command(dir / "small.toml", "--no-plots " + options), dir.path(),
                                     RunOptions().within(std::chrono::seconds(300)));
    EXPECT_EQ(run.exit_code, 0) << options << ": " << run.err;
  };
  sweep("--jobs 2 --out " + quote((dir / "whole").string()));
  std::string shards;
  for (int k = 1; k <= 3; ++k) {
    const fs::path out = dir / ("shard" + std::to_string(k));
    sweep("--jobs 1 --shard " + std::to_string(k) + "/3 --out " + quote(out.string()));
    shards += " " + quote(out.string());
  }
  // Two shards alone are not the sweep.
  const ProgramRun partial =
      run_shell(quote(kSweep) + " merge --no-plots " + quote((dir / "shard1").string()) + " " +
                    quote((dir / "shard3").string()) + " --out " + quote((dir / "bad").string()),
                dir.path());
  EXPECT_EQ(partial.exit_code, 1);
  EXPECT_NE(partial.err.find("a shard is missing"), std::string::npos) << partial.err;

  const ProgramRun merge =
      run_shell(quote(kSweep) + " merge --no-plots" + shards + " --out " + quote((dir / "merged").string()),
                dir.path());
  ASSERT_EQ(merge.exit_code, 0) << merge.err;
  const std::string whole = read_file(dir / "whole" / "results.csv");
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 9);
  EXPECT_EQ(read_file(dir / "merged" / "results.csv"), whole);
  EXPECT_NE(read_file(dir / "shard2" / "results.csv"), whole);
}

TEST(SweepCli, InterruptedSweepResumedEqualsUninterruptedOne) {
  ScratchDir dir("sweep-resume");
  write(dir / "long.toml", R"(duration = "2s"
drain = "600ms"
seeds = 4
[axes]
transmitters = [2, 4]
interval = ["15ms"]
)");
  const ProgramRun whole = run_shell(
      sweep_command(dir / "long.toml", "--no-plots --jobs 2 --out " + quote((dir / "whole").string())),
      dir.path(), RunOptions().within(std::chrono::seconds(300)));
  ASSERT_EQ(whole.exit_code, 0) << whole.err;

  const fs::path out = dir / "cut";
  {
    BackgroundProgram run(
        {kSweep, (dir / "long.toml").string(), "--no-plots", "--jobs", "1", "--out", out.string()},
        dir.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for_stderr(std::regex("(point 1/8 done)"), std::chrono::seconds(120)));
    run.signal(SIGINT);
    ASSERT_EQ(run.wait_exit(std::chrono::seconds(60)), 130) << run.err();
    EXPECT_NE(run.err().find("run again with --resume"), std::string::npos) << run.err();
  }
  EXPECT_FALSE(fs::exists(out / "results.csv"));
  const std::string kept = read_file(out / "results.partial");
  EXPECT_GE(std::count(kept.begin(), kept.end(), '\n'), 1);
  EXPECT_LT(std::count(kept.begin(), kept.end(), '\n'), 8);

  const ProgramRun resumed =
      run_shell(sweep_command(dir / "long.toml", "--no-plots --jobs 2 --resume --out " + quote(out.string())),
                dir.path(), RunOptions().within(std::chrono::seconds(300)));
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  // Only the points missing were run.
  EXPECT_EQ(point_lines(resumed.err), 8 - std::count(kept.begin(), kept.end(), '\n'));
  EXPECT_EQ(read_file(out / "results.csv"), read_file(dir / "whole" / "results.csv"));
  EXPECT_FALSE(fs::exists(out / "results.partial"));

  // The folder holds that sweep's results: another sweep does not resume into it.
  write(dir / "other.toml", "duration = \"1s\"\n[axes]\ntransmitters = [2, 4]\ninterval = [\"15ms\"]\n");
  const ProgramRun other =
      run_shell(sweep_command(dir / "other.toml", "--no-plots --resume --out " + quote(out.string())),
                dir.path(), RunOptions().within(std::chrono::seconds(60)));
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.err.find("holds results of another sweep"), std::string::npos) << other.err;
}

// N senders at equal power with Poisson arrivals and no acknowledgement: a packet is heard intact
// when no other starts within one packet time either side of it, e^(-2 (N-1) T / interval).
TEST(SweepCli, PoissonPointsWithoutAcknowledgementFollowPureAloha) {
  ScratchDir dir("sweep-aloha");
  write(dir / "aloha.toml", R"(duration = "3s"
drain = "600ms"
seeds = 1
[axes]
transmitters = [4, 8]
interval = ["10ms", "25ms"]
arrival = ["poisson"]
auto_ack = [false]
)");
  const ProgramRun run = run_shell(
      sweep_command(dir / "aloha.toml", "--no-plots --jobs 2 --out " + quote((dir / "out").string())),
      dir.path(), RunOptions().within(std::chrono::seconds(300)));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<Row> rows = read_rows(dir / "out" / "results.csv");
  ASSERT_EQ(rows.size(), 4u);
  for (const Row& r : rows) {
    const double transmitters = std::stod(r.at("transmitters"));
    const double load_each = std::stod(r.at("packet_time_us")) / 1000.0 / std::stod(r.at("interval_ms"));
    const double expected = std::exp(-2.0 * (transmitters - 1) * load_each);
    const double heard = static_cast<double>(n(r, "heard")) / static_cast<double>(n(r, "sent"));
    // Some 500 to 2400 packets a point: the binomial spread is at most 0.02.
    EXPECT_NEAR(heard, expected, 0.05)
        << r.at("transmitters") << " transmitters every " << r.at("interval_ms") << " ms";
    EXPECT_GT(n(r, "sent"), 400u);
  }
}

TEST(SweepCli, BadSweepFilesAndOptionsAreRefusedWithOneLine) {
  ScratchDir dir("sweep-refused");
  const std::string good_axes = "[axes]\ntransmitters = [1]\ninterval = [\"20ms\"]\n";
  const struct {
    const char* name;
    std::string file;
    std::string options;
    std::string message;
  } cases[] = {
      {"unknown axis", "duration = \"1s\"\n" + good_axes + "colour = [1]\n", "", "unknown axis 'colour'"},
      {"empty axis", "duration = \"1s\"\n[axes]\ntransmitters = []\ninterval = [\"20ms\"]\n", "",
       "axis 'transmitters' is empty"},
      {"zero seeds", "duration = \"1s\"\nseeds = 0\n" + good_axes, "", "'seeds' must be from 1"},
      {"duration 0", "duration = \"0s\"\n" + good_axes, "", "'duration' must be longer than 0"},
      {"no duration", good_axes, "", "missing required key 'duration'"},
      {"interval shorter than a packet",
       "duration = \"1s\"\n[axes]\ntransmitters = [1]\ninterval = [\"1ms\"]\n", "",
       "shorter than one packet's air time"},
      {"payload too short to carry its numbers", "duration = \"1s\"\n" + good_axes + "payload_length = [4]\n",
       "", "'payload_length' must be from 6 to 32"},
      {"jobs 0", "duration = \"1s\"\n" + good_axes, "--jobs 0", "--jobs: must be at least 1, got 0"},
      {"shard past its count", "duration = \"1s\"\n" + good_axes, "--shard 4/3", "there is no shard 4 of 3"},
      {"shard not K/N", "duration = \"1s\"\n" + good_axes, "--shard 2", "is not K/N"},
      {"unknown option", "duration = \"1s\"\n" + good_axes, "--speed 3", "--speed"},
      {"longer than time counts", "duration = \"18446744s\"\n" + good_axes, "",
       "longer than the simulator counts"},
      {"base transmitter named as a generated one",
       "duration = \"1s\"\nscenario = \"base.toml\"\n" + good_axes, "",
       "transmitter 'sensor2': names sensor1, sensor2, ... are the sweep's own"},
  };
  write(dir / "base.toml",
        "[[transmitter]]\nname = \"sensor2\"\nstart = \"1ms\"\nchannel = 60\n"
        "data_rate = \"250kbps\"\naddress = \"E7E7E7E7E7\"\npayload = \"00\"\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(dir / "bad.toml", c.file);
    const ProgramRun run =
        run_shell(sweep_command(dir / "bad.toml", c.options + " --out " + quote((dir / "out").string())),
                  dir.path(), RunOptions().within(std::chrono::seconds(60)));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("corvane-sweep: error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "results.csv"));
  }
}

TEST(SweepCli, PointWhoseImageFaultsIsMarkedFailedAndTheOthersRun) {
  ScratchDir dir("sweep-fault");
  // The image faults on a packet from pipe 1: the second transmitter of a point is on pipe 1.
  // Poisson arrivals, so that no seed's phases make all of its packets collide.
  write(dir / "fault.toml",
        "image = \"" + kTargetImages +
            "/fault_on_pipe1.elf\"\nduration = \"200ms\"\ndrain = \"0s\"\n"
            "seeds = 2\n[axes]\ntransmitters = [1, 2]\ninterval = [\"20ms\"]\narrival = [\"poisson\"]\n"
            "auto_ack = [false]\n");
  const ProgramRun run = run_shell(
      sweep_command(dir / "fault.toml", "--no-plots --jobs 2 --out " + quote((dir / "out").string())),
      dir.path(), RunOptions().within(std::chrono::seconds(120)));
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(run.err.find("2 of 4 points failed: point 2, point 3"), std::string::npos) << run.err;
  const std::vector<Row> rows = read_rows(dir / "out" / "results.csv");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].at("status"), "ok");
  EXPECT_EQ(rows[1].at("status"), "ok");
  EXPECT_GT(n(rows[0], "delivered"), 0u);
  for (const int failed : {2, 3}) {
    EXPECT_EQ(rows[failed].at("status"), "failed");
    EXPECT_NE(rows[failed].at("problem").find("fault: "), std::string::npos) << rows[failed].at("problem");
  }

  // An image stuck polling a status nothing can change fails its point the same way.
  write(dir / "stuck.toml", "image = \"" + kTargetImages +
                                "/spi_rx_threshold.elf\"\nduration = \"100ms\"\n[axes]\ntransmitters = [1]\n"
                                "interval = [\"20ms\"]\n");
  const ProgramRun stuck =
      run_shell(sweep_command(dir / "stuck.toml", "--no-plots --out " + quote((dir / "stuck").string())),
                dir.path(), RunOptions().within(std::chrono::seconds(120)));
  EXPECT_EQ(stuck.exit_code, 2) << stuck.err;
  const std::vector<Row> stuck_rows = read_rows(dir / "stuck" / "results.csv");
  ASSERT_EQ(stuck_rows.size(), 1u);
  EXPECT_EQ(stuck_rows[0].at("status"), "stuck");
  EXPECT_EQ(stuck_rows[0].at("problem").rfind("stuck: SPI1.SR: RXNE", 0), 0u) << stuck_rows[0].at("problem");
}

}  // namespace
