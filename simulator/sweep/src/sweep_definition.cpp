/*
 * Reads a sweep definition from TOML and refuses anything that could not be run, with a message
 * giving the source and line. load_sweep reads the file and parse_sweep parses the text; both turn
 * lower-level errors into SweepError. Reader then walks the top-level keys and the axes table,
 * checking each value as it is read. Since keys may come in any order, required keys and
 * combinations of values are checked only after the whole table has been read.
 */
#include "corvane/sim/sweep/sweep_definition.hpp"

#include <toml++/toml.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "corvane/sim/duration.hpp"
#include "corvane/sim/input_file.hpp"
#include "corvane/sim/radio/air.hpp"

namespace corvane::sim::sweep {
namespace {

constexpr std::size_t kMaxSweepBytes = 1u << 20;
constexpr unsigned kMaxSeeds = 1'000'000;
constexpr unsigned kMaxChannel = 125;
// Distances are checked as above 0 and up to this limit, whereas the whole-number limits here are
// inclusive at both ends.
constexpr double kMaxDistance = 100'000.0;
constexpr unsigned kMaxRetransmitCount = 15;
constexpr SimTime kMaxRetransmitDelay = 4000 * kMicrosecond;
// From 250us to 4000us there are 16 steps, which become the codes 0 to 15 when a point's
// transmitters are set up.
constexpr SimTime kRetransmitDelayStep = 250 * kMicrosecond;
// A point's packets are followed one by one; beyond this a point is no measurement anyone waits for.
constexpr double kMaxPointPackets = 10'000'000;

// Shown in the message for an unknown axis, so a new branch in read_axes needs its name added here
// as well.
const char* const kAxisNames =
    "transmitters, interval, arrival, auto_ack, data_rate, payload_length, distance, channel, "
    "retransmit_delay, retransmit_count";

// Must match the names that sensor_name builds for the generated transmitters in the point runner.
constexpr std::string_view kGeneratedPrefix = "sensor";

// %g keeps six significant digits, so 250 prints as 250 but 1234567 prints as 1.23457e+06. This
// text is for messages, not for values that are read back.
std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string microseconds_text(SimTime t) { return number_text(static_cast<double>(t) / kMicrosecond) + "us"; }

// Holds the context that error messages and relative paths need while one definition is read. The
// helpers ending in _of either return a checked value or throw through fail, so their callers need
// no error handling.
class Reader {
 public:
  Reader(std::string source, std::filesystem::path folder)
      : source_(std::move(source)), folder_(std::move(folder)) {}

  SweepDefinition read(const toml::table& root, const std::string& default_image) {
    SweepDefinition sweep;
    // The default image stays in place unless the table has an 'image' key.
    sweep.image = default_image;
    bool have_duration = false, have_axes = false;
    for (auto&& [key, node] : root) {
      const std::string name(key.str());
      if (name == "image") {
        sweep.image = path_of(node, name);
      } else if (name == "scenario") {
        sweep.scenario = path_of(node, name);
        try {
          sweep.base = radio::load_scenario(*sweep.scenario);
        } catch (const radio::ScenarioError& error) {
          // The scenario's own error is wrapped so that the message leads to the line of the sweep
          // file that named it.
          fail(node, std::string("scenario: ") + error.what());
        }
        // The generated transmitters are "sensor1", "sensor2", ...: a base transmitter of that name
        // would be taken for one of them.
        for (const radio::TransmitterConfig& fixed : sweep.base.transmitters) {
          const std::string_view name = fixed.name;
          // The prefix must be followed by digits and nothing else: "sensor12" is refused, while
          // "sensor" and "sensor1a" are allowed.
          if (name.starts_with(kGeneratedPrefix) && name.size() > kGeneratedPrefix.size() &&
              name.find_first_not_of("0123456789", kGeneratedPrefix.size()) == std::string_view::npos) {
            fail(node, "scenario: transmitter '" + fixed.name +
                           "': names sensor1, sensor2, ... are the sweep's own");
          }
        }
      } else if (name == "duration") {
        sweep.duration = time_of(node, name);
        // A zero duration would leave no time in which the generated transmitters could send.
        if (sweep.duration == 0) fail(node, "'duration' must be longer than 0");
        have_duration = true;
      } else if (name == "start") {
        sweep.start = time_of(node, name);
      } else if (name == "drain") {
        sweep.drain = time_of(node, name);
      } else if (name == "seeds") {
        sweep.seeds = static_cast<unsigned>(integer_of(node, name, 1, kMaxSeeds));
      } else if (name == "first_seed") {
        // TOML integers are signed 64-bit; stopping at 2^62 still leaves ample room to count
        // upwards from the first seed.
        sweep.first_seed = static_cast<std::uint64_t>(integer_of(node, name, 0, std::int64_t{1} << 62));
      } else if (name == "axes") {
        const toml::table* table = node.as_table();
        if (table == nullptr) fail(node, "'axes' must be written as an [axes] table");
        read_axes(*table, sweep.axes);
        have_axes = true;
      } else {
        // Unknown keys are errors, so a misspelt optional key does not silently leave its default
        // in force.
        fail(key.source(),
             "unknown key '" + name +
                 "' (known: image, scenario, duration, start, drain, seeds, first_seed, [axes])");
      }
    }
    if (!have_duration)
      fail(root.source(), "missing required key 'duration' (the simulated time of each point)");
    if (!have_axes) fail(root.source(), "missing the [axes] table");
    SimTime run = 0;
    // The point runner adds the same three times to find its end; a sum that wrapped would end the
    // run far too early.
    if (__builtin_add_overflow(sweep.start, sweep.duration, &run) ||
        __builtin_add_overflow(run, sweep.drain, &run))
      fail(root.source(), "start + duration + drain is longer than the simulator counts (18446744s)");
    check_combinations(sweep);
    return sweep;
  }

 private:
  // Being noreturn lets value-returning code, such as the axis lambdas, end in a call to fail
  // without a return after it.
  [[noreturn]] void fail(const toml::source_region& where, const std::string& message) const {
    std::ostringstream text;
    text << source_ << ':' << where.begin.line << ": " << message;
    throw SweepError(text.str());
  }
  [[noreturn]] void fail(const toml::node& node, const std::string& message) const {
    fail(node.source(), message);
  }

  std::string string_of(const toml::node& node, std::string_view key) const {
    if (!node.is_string()) fail(node, "'" + std::string(key) + "' must be a string in double quotes");
    return std::string(node.as_string()->get());
  }

  std::string path_of(const toml::node& node, std::string_view key) const {
    const std::string text = string_of(node, key);
    if (text.empty()) fail(node, "'" + std::string(key) + "' must not be empty");
    const std::filesystem::path path(text);
    // A relative path starts from the folder passed in, not from the working directory:
    // "../fw.hex" with folder "/a/sweeps" becomes "/a/fw.hex".
    return path.is_absolute() ? text : (folder_ / path).lexically_normal().string();
  }

  // Both low and high are allowed values. The callers' narrowing casts depend on this range check
  // having passed.
  std::int64_t integer_of(const toml::node& node, std::string_view key, std::int64_t low,
                          std::int64_t high) const {
    if (!node.is_integer()) fail(node, "'" + std::string(key) + "' must be a whole number");
    const std::int64_t value = node.as_integer()->get();
    if (value < low || value > high) {
      fail(node, "'" + std::string(key) + "' must be from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", got " + std::to_string(value));
    }
    return value;
  }

  double number_of(const toml::node& node, std::string_view key, double above, double high) const {
    if (!node.is_number()) fail(node, "'" + std::string(key) + "' must be a number");
    const double value =
        node.is_integer() ? static_cast<double>(node.as_integer()->get()) : node.as_floating_point()->get();
    // The comparisons are negated so that NaN, for which every comparison is false, is refused
    // too. The lower bound itself is excluded, so a distance of 0 fails.
    if (!(value > above) || !(value <= high)) {
      fail(node, "'" + std::string(key) + "' must be above " + number_text(above) + " and at most " +
                     number_text(high) + ", got " + number_text(value));
    }
    return value;
  }

  SimTime time_of(const toml::node& node, std::string_view key) const {
    const std::string text = string_of(node, key);
    const std::optional<SimTime> value = parse_duration(text);
    if (!value) {
      fail(node, "'" + std::string(key) + "': \"" + text +
                     "\" is not a time such as \"10ms\", \"250us\" or \"60s\"");
    }
    return *value;
  }

  // Every value of an axis, read by `one`; an axis is a non-empty array of distinct values.
  template <typename T, typename Read>
  std::vector<T> axis_of(const toml::node& node, std::string_view name, Read one) const {
    // A lone value is refused even when there is just one: it has to be written as [5], not 5.
    const toml::array* values = node.as_array();
    if (values == nullptr) fail(node, "axis '" + std::string(name) + "' must be an array of values: [..]");
    if (values->empty()) fail(node, "axis '" + std::string(name) + "' is empty (give it at least one value)");
    std::vector<T> out;
    for (const toml::node& value : *values) {
      T read = one(value);
      // Binding by const reference also works for std::vector<bool>, whose elements come as
      // temporary proxy objects; the auto_ack axis needs that. Values are compared after reading,
      // so "1ms" and "1000us" clash if they parse to the same time.
      for (const auto& earlier : out) {
        if (earlier == read) fail(value, "axis '" + std::string(name) + "' has the same value twice");
      }
      out.push_back(read);
    }
    return out;
  }

  // Only 'transmitters' and 'interval' are required. An axis that is not in the table keeps
  // whatever value Axes already has.
  void read_axes(const toml::table& table, Axes& axes) {
    bool have_transmitters = false, have_intervals = false;
    for (auto&& [key, node] : table) {
      const std::string_view name = key.str();
      if (name == "transmitters") {
        axes.transmitters = axis_of<unsigned>(node, name, [&](const toml::node& v) {
          return static_cast<unsigned>(
              integer_of(v, name, 1, static_cast<std::int64_t>(radio::kMaxTransmitters)));
        });
        have_transmitters = true;
      } else if (name == "interval") {
        axes.intervals = axis_of<SimTime>(node, name, [&](const toml::node& v) {
          const SimTime t = time_of(v, name);
          // The interval is a divisor in the packet count below and in the offered rate of a
          // result row, so zero has to stop here.
          if (t == 0) fail(v, "'interval' must be longer than 0");
          return t;
        });
        have_intervals = true;
      } else if (name == "arrival") {
        axes.arrivals = axis_of<radio::Arrival>(node, name, [&](const toml::node& v) {
          const std::string text = string_of(v, name);
          if (text == "periodic") return radio::Arrival::periodic;
          if (text == "poisson") return radio::Arrival::poisson;
          fail(v, "'arrival': \"" + text + "\" is not \"periodic\" or \"poisson\"");
        });
      } else if (name == "auto_ack") {
        axes.auto_ack = axis_of<bool>(node, name, [&](const toml::node& v) {
          if (!v.is_boolean()) fail(v, "'auto_ack' values must be true or false");
          return v.as_boolean()->get();
        });
      } else if (name == "data_rate") {
        axes.data_rates = axis_of<radio::DataRate>(node, name, [&](const toml::node& v) {
          const std::string text = string_of(v, name);
          for (const radio::DataRate rate :
               {radio::DataRate::kbps250, radio::DataRate::mbps1, radio::DataRate::mbps2}) {
            if (text == radio::name(rate)) return rate;
          }
          fail(v, "'data_rate': \"" + text + "\" is not one of \"250kbps\", \"1Mbps\", \"2Mbps\"");
        });
      } else if (name == "payload_length") {
        axes.payload_lengths = axis_of<unsigned>(node, name, [&](const toml::node& v) {
          // The packet ledger needs at least 6 bytes, 2 for the tag and 4 for the packet number;
          // it ignores shorter payloads.
          return static_cast<unsigned>(integer_of(v, name, kMinPayloadLength, radio::kMaxPayload));
        });
      } else if (name == "distance") {
        axes.distances = axis_of<double>(
            node, name, [&](const toml::node& v) { return number_of(v, name, 0.0, kMaxDistance); });
      } else if (name == "channel") {
        axes.channels = axis_of<unsigned>(node, name, [&](const toml::node& v) {
          return static_cast<unsigned>(integer_of(v, name, 0, kMaxChannel));
        });
      } else if (name == "retransmit_delay") {
        axes.retransmit_delays = axis_of<std::optional<SimTime>>(node, name, [&](const toml::node& v) {
          const SimTime t = time_of(v, name);
          // 750us passes as three steps, while 600us fails because it leaves a remainder of 100us.
          if (t < kRetransmitDelayStep || t > kMaxRetransmitDelay || t % kRetransmitDelayStep != 0)
            fail(v,
                 "'retransmit_delay' must be 250us to 4000us in steps of 250us, got " + microseconds_text(t));
          return std::optional<SimTime>(t);
        });
      } else if (name == "retransmit_count") {
        axes.retransmit_counts = axis_of<unsigned>(node, name, [&](const toml::node& v) {
          return static_cast<unsigned>(integer_of(v, name, 0, kMaxRetransmitCount));
        });
      } else {
        fail(key.source(), "unknown axis '" + std::string(name) + "' (known: " + kAxisNames + ")");
      }
    }
    if (!have_transmitters) fail(table.source(), "[axes] needs 'transmitters' (how many send at once)");
    if (!have_intervals) fail(table.source(), "[axes] needs 'interval' (each transmitter's packet interval)");
    // Kept for check_combinations, whose errors involve several axes and so point to the table
    // instead of a single value.
    axes_line_ = table.source();
  }

  // Values that are fine alone but not together: a packet longer than the interval, a retransmit
  // delay too short for the acknowledgement at a data rate, a point too large to follow.
  void check_combinations(const SweepDefinition& sweep) const {
    const Axes& axes = sweep.axes;
    for (const radio::DataRate rate : axes.data_rates) {
      for (const unsigned length : axes.payload_lengths) {
        // The 5 and the 1 are the address and CRC bytes that the point runner gives its
        // transmitters; the two places must agree or this check measures another packet.
        const SimTime packet = radio::air_time(rate, 5, length, 1);
        for (const SimTime interval : axes.intervals) {
          // An interval exactly as long as the packet is accepted. One bad pair rejects the whole
          // sweep, even if all the others would run.
          if (interval < packet) {
            fail(axes_line_, "interval " + microseconds_text(interval) +
                                 " is shorter than one packet's air time (" + microseconds_text(packet) +
                                 " for " + std::to_string(length) + " bytes at " +
                                 std::string(radio::name(rate)) + ")");
          }
        }
      }
      const SimTime shortest = radio::shortest_retransmit_delay(rate, 5, 1);
      for (const std::optional<SimTime>& delay : axes.retransmit_delays) {
        // An axis entry without a value is skipped. The check applies to every listed data rate,
        // whatever the auto_ack axis holds.
        if (delay && *delay < shortest) {
          fail(axes_line_, "retransmit_delay " + microseconds_text(*delay) +
                               " is too short for the acknowledgement at " + std::string(radio::name(rate)) +
                               " (at least " + microseconds_text(shortest) + ")");
        }
      }
    }
    for (const unsigned count : axes.transmitters) {
      for (const SimTime interval : axes.intervals) {
        // 100 transmitters every 10ms for 60s make 100 x 6000 = 600,000 packets, which is allowed.
        // Doubles keep the product of count and duration from overflowing an integer.
        const double packets =
            static_cast<double>(count) * static_cast<double>(sweep.duration) / static_cast<double>(interval);
        if (packets > kMaxPointPackets) {
          fail(axes_line_, std::to_string(count) + " transmitters every " + microseconds_text(interval) +
                               " for the duration make " + number_text(packets) +
                               " packets in one point (the limit is " + number_text(kMaxPointPackets) + ")");
        }
      }
    }
  }

  std::string source_;
  std::filesystem::path folder_;
  // Empty until read_axes has finished, so check_combinations must come after it.
  toml::source_region axes_line_;
};

}  // namespace

// Relative paths in the text are resolved against folder, and source_name serves only to label
// messages. Syntax errors and refused values both come out as SweepError in the same source:line
// form.
SweepDefinition parse_sweep(std::string_view text, std::string_view source_name,
                            const std::filesystem::path& folder, const std::string& default_image) {
  toml::table root;
  try {
    root = toml::parse(text, source_name);
  } catch (const toml::parse_error& error) {
    std::ostringstream message;
    message << source_name << ':' << error.source().begin.line << ": " << error.description();
    throw SweepError(message.str());
  }
  return Reader(std::string(source_name), folder).read(root, default_image);
}

SweepDefinition load_sweep(const std::filesystem::path& file, const std::string& default_image) {
  std::string text;
  try {
    // The size limit of 2^20 = 1,048,576 bytes applies before any parsing. A file that cannot be
    // used is reported without a line, since none has been read.
    text = read_input_file(file.string(), kMaxSweepBytes);
  } catch (const InputFileError& error) {
    throw SweepError(file.string() + ": cannot use the sweep file: " + error.what());
  }
  // Passing the file's own folder lets a sweep and the files it names be moved together.
  return parse_sweep(text, file.string(), file.parent_path(), default_image);
}

}  // namespace corvane::sim::sweep
