/*
 * Turns the TOML text of a radio scenario into a checked Scenario and hands its radio part to an
 * Air. Control runs from load_scenario, which reads the file, to parse_scenario, which runs
 * check_shape over the raw text, then the TOML parser, then a Reader over the resulting root
 * table. The Reader passes every table entry to the read method for its kind, and those use small
 * typed getters that check type and range. The first problem found ends the work with a
 * ScenarioError, so no half-read scenario is returned. Names already taken and the context for
 * messages live in the Reader, so one Reader serves one parse.
 */
#include "corvane/sim/radio/scenario.hpp"

#include "corvane/sim/duration.hpp"
#include "corvane/sim/input_file.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <utility>

namespace corvane::sim::radio {
namespace {

constexpr unsigned kMaxChannel = 125;
constexpr unsigned kMaxCount = 1'000'000;
constexpr double kMaxDistance = 100'000.0;  // metres
// TOML integers are signed 64-bit, so a seed written in a file can use only the non-negative half
// of that range even though it is stored unsigned.
constexpr std::int64_t kMaxSeed = std::numeric_limits<std::int64_t>::max();

// The first byte of `text` a terminal would act on instead of showing: C0 controls, DEL, and the
// C1 controls as UTF-8 (0xC2 0x80 to 0xC2 0x9F; 0xC2 0x9B is a terminal's one-byte CSI).
std::optional<std::size_t> control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return i;
    // 0xC2 also begins printable characters, such as the micro sign (0xC2 0xB5), so the second
    // byte decides. The size test comes first so that a trailing 0xC2 does not read past the end.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return i;
  }
  return std::nullopt;
}

// `text` with every byte outside printable ASCII and UTF-8 text written as \xNN, for a message
// that quotes a name which must not reach the terminal as it is.
std::string escaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    // The backslash is escaped too, so that a name which literally contains \x1B shows as \x5Cx1B
    // and cannot be mistaken for an escaped ESC byte. Other bytes from 0x80 up pass through, which
    // keeps accented letters readable.
    if (c < 0x20 || c == 0x7F || c1 || c == '\\') {
      char cell[8];
      std::snprintf(cell, sizeof cell, "\\x%02X", c);
      out += cell;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "164us", "82.5us": air times are whole or half microseconds.
std::string microseconds(SimTime t) {
  std::string text = std::to_string(t / kMicrosecond);
  // The fraction is written only when it is not zero, which also guarantees that the loop
  // stripping zeros below meets another digit and stops before the string is empty.
  if (const SimTime rest = t % kMicrosecond; rest != 0) {
    // Adding a whole microsecond puts a 1 in front of the padded remainder, and substr drops it
    // again. For 82.5us the remainder 500000 becomes 1500000, then "500000", then "5" once the
    // zeros are stripped.
    std::string fraction = std::to_string(rest + kMicrosecond).substr(1);  // six digits, leading zeros
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + "us";
}

// Walks a parsed TOML tree and builds the Scenario from it. The tree is only borrowed during
// read(). Methods that handle a table set context_ before they call a getter, because the getters
// put it in front of their messages.
class Reader {
 public:
  explicit Reader(std::string source) : source_(std::move(source)) {}

  // Dispatches on the root key. Sections may come in any order, since no section's checks depend
  // on another's values except through the shared set of names and the running packet total.
  Scenario read(const toml::table& root) {
    Scenario scenario;
    std::uint64_t packets = 0;
    for (auto&& [key, node] : root) {
      const std::string name(key.str());
      if (name == "seed") {
        // integer_of puts context_ in its message, so it is cleared here; otherwise a bad seed
        // could be reported under the table that was read just before it.
        context_ = "";
        scenario.air.seed = static_cast<std::uint64_t>(integer_of(node, "seed", 0, kMaxSeed));
        scenario.seed_given = true;
        continue;
      }
      if (name == "air") {
        const toml::table* table = node.as_table();
        if (table == nullptr) fail(node.source(), "'air' must be written as an [air] table");
        read_air(*table, scenario.air);
        continue;
      }
      // Checked before the shape of the value is looked at, so a misspelt section is reported as
      // unknown. It also means that the last else in the chain below can only be "fail".
      if (name != "transmitter" && name != "interferer" && name != "node" && name != "expect" &&
          name != "fail") {
        fail(key.source(),
             "unknown key '" + name +
                 "' (known: seed, [air], [[transmitter]], [[interferer]], [[node]], [[expect]], "
                 "[[fail]])");
      }
      // A single-bracket [transmitter] parses as a table, not an array, and is refused here. An
      // array of plain values, such as node = [1, 2], gets past this test and is refused per
      // element below.
      const toml::array* list = node.as_array();
      if (list == nullptr) fail(node.source(), "'" + name + "' must be written as [[" + name + "]] tables");
      for (const toml::node& element : *list) {
        const toml::table* table = element.as_table();
        if (table == nullptr) fail(element.source(), "each '" + name + "' entry must be a table");
        if (name == "transmitter") {
          // Tested before the entry is read. Equality is enough because the list starts empty and
          // grows by one per pass, so it cannot jump over the limit.
          if (scenario.transmitters.size() == kMaxTransmitters) {
            fail(element.source(), "more than " + std::to_string(kMaxTransmitters) +
                                       " transmitters (the limit is " + std::to_string(kMaxTransmitters) +
                                       ")");
          }
          scenario.transmitters.push_back(read_transmitter(*table));
          const TransmitterConfig& added = scenario.transmitters.back();
          // The sum is kept in 64 bits and compared after each transmitter, so the message can
          // name the one that crossed the limit. Two transmitters of 1,000,000 packets each add up
          // to 2,000,000 here, although each passed its own count check.
          packets += added.count;
          if (packets > kMaxScenarioPackets) {
            fail(element.source(), "transmitter '" + added.name + "' brings the packets of the scenario to " +
                                       std::to_string(packets) + " (the limit is " +
                                       std::to_string(kMaxScenarioPackets) + ")");
          }
        } else if (name == "interferer") {
          scenario.interferers.push_back(read_interferer(*table));
        } else if (name == "node") {
          if (scenario.nodes.size() == kMaxNodes)
            fail(element.source(), "more than " + std::to_string(kMaxNodes) + " nodes (the limit)");
          scenario.nodes.push_back(read_node(*table));
        } else if (name == "expect") {
          scenario.expectations.push_back(read_console_pattern(*table, true));
        } else {
          scenario.fails.push_back(read_console_pattern(*table, false));
        }
      }
    }
    return scenario;
  }

 private:
  // Throws with "source:line: message". Being noreturn, it lets callers test a pointer for null,
  // call it, and dereference the pointer on the next line.
  [[noreturn]] void fail(const toml::source_region& where, const std::string& message) const {
    std::ostringstream text;
    text << source_ << ':' << where.begin.line << ": " << message;
    throw ScenarioError(text.str());
  }

  // Adds the context and the key to the message, for example "radio.toml:7: transmitter 'a', key
  // 'channel': must be a whole number". The line is that of the value.
  [[noreturn]] void fail_key(const toml::node& node, std::string_view key, const std::string& message) const {
    fail(node.source(), context_ + "key '" + std::string(key) + "': " + message);
  }

  const toml::node* find(const toml::table& table, std::string_view key) const { return table.get(key); }

  // The returned reference points into the table and lives as long as the tree does. With no node
  // to point at, a missing key is reported at the line of its table.
  const toml::node& require(const toml::table& table, std::string_view key) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) fail(table.source(), context_ + "missing required key '" + std::string(key) + "'");
    return *node;
  }

  std::string string_of(const toml::node& node, std::string_view key) const {
    if (!node.is_string()) fail_key(node, key, "must be a string in double quotes");
    return std::string(node.as_string()->get());
  }

  // Both bounds are allowed values. A number with a fraction is refused even when it is whole in
  // value, so 40.0 is not accepted as a channel.
  std::int64_t integer_of(const toml::node& node, std::string_view key, std::int64_t low,
                          std::int64_t high) const {
    if (!node.is_integer()) fail_key(node, key, "must be a whole number");
    const std::int64_t value = node.as_integer()->get();
    if (value < low || value > high) {
      fail_key(node, key,
               "must be between " + std::to_string(low) + " and " + std::to_string(high) + ", got " +
                   std::to_string(value));
    }
    return value;
  }

  // A number (whole or with a fraction) from `low` to `high`; `above_low`: low itself is refused.
  double number_of(const toml::node& node, std::string_view key, double low, double high,
                   bool above_low = false) const {
    // Accepts both TOML number kinds, so 6 and 6.0 mean the same here; a whole number is converted
    // to double first.
    if (!node.is_number()) fail_key(node, key, "must be a number");
    const double value =
        node.is_integer() ? static_cast<double>(node.as_integer()->get()) : node.as_floating_point()->get();
    // The comparisons are negated on purpose. TOML allows nan, and every ordered comparison with
    // it is false, so !(value >= low) refuses it where value < low would let it through. The same
    // form on the upper bound below refuses infinity as well.
    const bool too_low = above_low ? !(value > low) : !(value >= low);
    if (too_low || !(value <= high)) {
      fail_key(node, key,
               std::string("must be ") + (above_low ? "above " : "from ") + number_text(low) + " to " +
                   number_text(high) + ", got " + number_text(value));
    }
    return value;
  }

  // %g drops trailing zeros, so a limit reads "0.5" or "60" in a message, where std::to_string
  // would give "0.500000".
  static std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }

  // Overwrites only the settings that are present; the others keep the values that air came with.
  // An unknown key is an error, so a misspelt setting cannot silently leave its old value in
  // force.
  void read_air(const toml::table& table, AirSettings& air) {
    context_ = "[air] ";
    for (auto&& [key, node] : table) {
      const std::string_view name = key.str();
      if (name == "capture_db") {
        air.capture_db = number_of(node, name, 0.5, 60);
      } else if (name == "path_loss_exponent") {
        air.path_loss_exponent = number_of(node, name, 0, 10, true);
      } else if (name == "reference_loss_db") {
        air.reference_loss_db = number_of(node, name, 0, 200);
      } else if (name == "shadowing_db") {
        air.shadowing_db = number_of(node, name, 0, 30);
      } else {
        fail(key.source(), context_ + "unknown key '" + std::string(name) +
                               "' (known: capture_db, path_loss_exponent, reference_loss_db, shadowing_db)");
      }
    }
  }

  // A name printed on the terminal and used in traces: not empty, no control character, unique.
  std::string read_name(const toml::table& table, const std::string& kind) {
    // Until the name is known, messages can give only the kind. The fuller context, with the name
    // in it, is set further down, after the control character check, so a refused name does not
    // become part of it.
    context_ = kind + ": ";
    const toml::node& node = require(table, "name");
    std::string text = string_of(node, "name");
    if (text.empty()) fail_key(node, "name", "must not be empty");
    // Names go to the terminal in traces and the summary: a control character there would be
    // acted on (an escape sequence recolours or moves the cursor), so none is accepted.
    if (const auto at = control_character(text)) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<unsigned char>(text[*at]));
      fail_key(node, "name",
               "\"" + escaped(text) + "\" contains the control character " + byte +
                   " (names are printed on the terminal)");
    }
    // This context stays in place for the rest of the entry, so the callers read the name before
    // any other key and their later messages then say which entry is meant.
    context_ = kind + " '" + text + "', ";
    // The set is shared by transmitters, interferers and nodes, so a node cannot take the name of
    // a transmitter either. insert() reports false in .second when the name was already there.
    if (!names_.insert(text).second) fail_key(node, "name", "the name is used twice");
    return text;
  }

  InterfererConfig read_interferer(const toml::table& table) {
    // The transparent std::less<> lets count() take the key as a string view without building a
    // std::string for each lookup.
    static const std::set<std::string, std::less<>> kKeys = {
        "name", "channel", "frequency", "width", "power_dbm", "distance", "busy", "burst", "start"};
    InterfererConfig config;
    config.name = read_name(table, "interferer");
    // Unknown keys are looked for before optional ones are read; otherwise a misspelt "widht"
    // would be skipped and the default width used without a word.
    for (auto&& [key, node] : table) {
      if (kKeys.count(key.str()) == 0)
        fail(key.source(), context_ + "unknown key '" + std::string(key.str()) + "'");
    }
    const toml::node* channel = find(table, "channel");
    const toml::node* frequency = find(table, "frequency");
    // The two null tests are equal when both keys are given and when neither is, so one comparison
    // refuses both cases.
    if ((channel == nullptr) == (frequency == nullptr))
      fail(table.source(), context_ + "needs exactly one of 'channel' (0 to 125) and 'frequency' (MHz)");
    if (channel != nullptr) {
      // Channels lie 1 MHz apart from the start of the band: channel 40 is centred at 2400 + 40 =
      // 2440 MHz.
      config.centre_mhz =
          kBandStartMhz + static_cast<double>(integer_of(*channel, "channel", 0, kMaxChannel));
    } else {
      config.centre_mhz = number_of(*frequency, "frequency", kBandStartMhz, kBandEndMhz);
    }
    config.width_mhz = 1.0;
    if (const toml::node* width = find(table, "width")) {
      config.width_mhz = number_of(*width, "width", 0, kBandEndMhz - kBandStartMhz, true);
      // Half of the width lies on each side of the centre. Channel 2 with a width of 10 spans 2397
      // to 2407 MHz and is refused, although both values are within their own ranges.
      const double low = config.centre_mhz - config.width_mhz / 2,
                   high = config.centre_mhz + config.width_mhz / 2;
      if (low < kBandStartMhz || high > kBandEndMhz) {
        fail_key(*width, "width",
                 number_text(config.width_mhz) + " MHz around " + number_text(config.centre_mhz) +
                     " MHz spans " + number_text(low) + " to " + number_text(high) +
                     " MHz, outside the band (2400 to 2525 MHz)");
      }
    }
    config.power_dbm = 0.0;
    if (const toml::node* power = find(table, "power_dbm"))
      config.power_dbm = number_of(*power, "power_dbm", -100, 40);
    config.distance_m = 1.0;
    if (const toml::node* distance = find(table, "distance"))
      config.distance_m = number_of(*distance, "distance", 0, kMaxDistance, true);
    config.busy = 1.0;
    if (const toml::node* busy = find(table, "busy")) config.busy = number_of(*busy, "busy", 0, 1, true);
    config.burst = kMillisecond;
    // A burst defaults to one millisecond. time_of accepts "0us", so zero has to be refused
    // separately here, while a start of zero is fine.
    if (const toml::node* burst = find(table, "burst")) {
      config.burst = time_of(*burst, "burst");
      if (config.burst == 0) fail_key(*burst, "burst", "must be longer than 0");
    }
    config.start = 0;
    if (const toml::node* start = find(table, "start")) config.start = time_of(*start, "start");
    return config;
  }

  // Reads a duration written as a string and sorts failures into three messages: negative, too
  // long to count, and not a time at all. Zero passes, so callers that need a positive time check
  // for it themselves.
  SimTime time_of(const toml::node& node, std::string_view key) const {
    const std::string text = string_of(node, key);
    if (!text.empty() && text.front() == '-') {
      fail_key(node, key, "time \"" + text + "\" is in the past (negative)");
    }
    const std::optional<SimTime> value = parse_duration(text);
    // parse_duration gives no reason for a refusal. If the text still has the form of a time, the
    // value must have been too large, and the message says so instead of calling the text
    // malformed.
    if (!value && well_formed_time(text)) {
      fail_key(node, key, "\"" + text + "\" is longer than the simulator counts (" + longest_time() + ")");
    }
    if (!value) fail_key(node, key, "\"" + text + "\" is not a time such as \"10ms\", \"250us\" or \"1.5s\"");
    return *value;
  }

  // Digits, at most one point with digits after it, and a unit: what parse_duration refuses only
  // because the value does not fit.
  static bool well_formed_time(std::string_view text) {
    // "s" must come last because the other units end in it too. If it were tried first, "10ms"
    // would leave "10m" as the number and be judged malformed.
    for (const std::string_view unit : {"ms", "us", "ns", "s"}) {
      if (!text.ends_with(unit)) continue;
      const std::string_view number = text.substr(0, text.size() - unit.size());
      const auto dot = number.find('.');
      const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        });
      };
      // Without a point the whole number must be digits; with one, both sides must be. "1.5s"
      // passes, ".5s" fails on its empty left side, and "1.2.3s" fails because "2.3" still holds a
      // point.
      return dot == std::string_view::npos ? digits(number)
                                           : digits(number.substr(0, dot)) && digits(number.substr(dot + 1));
    }
    return false;
  }

  // The division rounds down to whole seconds, so the figure shown is never more than what SimTime
  // can hold.
  static std::string longest_time() {
    return "at most " + std::to_string(std::numeric_limits<SimTime>::max() / kSecond) + "s";
  }

  // Reads pairs of hexadecimal digits into bytes, in the order written. Empty text gives an empty
  // vector rather than an error, so the callers check the size themselves.
  std::vector<std::uint8_t> hex_of(const toml::node& node, std::string_view key) const {
    const std::string text = string_of(node, key);
    std::vector<std::uint8_t> bytes;
    // Holds the first digit of a pair until the second arrives; -1 means that none is waiting. It
    // cannot be 0, because 0 is a valid digit.
    int high = -1;
    for (const char c : text) {
      // Separators are skipped without touching the waiting digit, so "E7 E7", "E7_E7" and "E7E7"
      // all give the same two bytes.
      if (c == ' ' || c == '_') continue;
      if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
        fail_key(node, key,
                 "\"" + text + "\" is not hexadecimal (bad character '" + std::string(1, c) + "')");
      }
      const int digit =
          std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : (std::toupper(c) - 'A' + 10);
      if (high < 0) {
        high = digit;
      } else {
        // For "A5" the waiting digit is 10 and the new one 5: 10 << 4 | 5 is 165, or 0xA5.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
        high = -1;
      }
    }
    if (high >= 0) fail_key(node, key, "\"" + text + "\" has an odd number of hexadecimal digits");
    return bytes;
  }

  // [[node]]: a board of its own. Its name goes into options (--gdb NAME=PORT), so it is plain.
  NodeConfig read_node(const toml::table& table) {
    static const std::set<std::string, std::less<>> kKeys = {"name",     "image", "board",
                                                             "distance", "start", "console"};
    NodeConfig config;
    config.name = read_name(table, "node");
    const toml::node& name = require(table, "name");
    // Narrower than the check in read_name, which accepts spaces and UTF-8 letters. Transmitters
    // and interferers may keep such names; nodes may not.
    const bool plain = std::all_of(config.name.begin(), config.name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
    });
    if (!plain)
      fail_key(name, "name",
               "\"" + escaped(config.name) + "\" may hold only letters, digits, '_', '-' and '.'");
    // The receiver is not listed as a [[node]], so read_name would not notice a clash with its
    // name.
    if (config.name == kReceiverName) fail_key(name, "name", "\"receiver\" is the receiver's board");
    for (auto&& [key, node] : table) {
      if (kKeys.count(key.str()) == 0)
        fail(key.source(), context_ + "unknown key '" + std::string(key.str()) +
                               "' (known: name, image, board, distance, start, console)");
    }
    const toml::node& image = require(table, "image");
    config.image = string_of(image, "image");
    if (config.image.empty()) fail_key(image, "image", "must not be empty");
    if (const toml::node* board = find(table, "board")) {
      config.board = string_of(*board, "board");
      if (config.board != "corvane")
        fail_key(*board, "board",
                 "\"" + escaped(config.board) + "\" is not a board description (known: \"corvane\")");
    }
    if (const toml::node* distance = find(table, "distance"))
      config.distance_m = number_of(*distance, "distance", 0, kMaxDistance, true);
    if (const toml::node* start = find(table, "start")) config.start = time_of(*start, "start");
    if (const toml::node* console = find(table, "console")) {
      const std::string text = string_of(*console, "console");
      // Three words are reserved, and any other non-empty text is taken as a path. "stdout"
      // selects the prefixed mode, and console_file is set only in the file case.
      if (text == "stdout") {
        config.console = NodeConsole::prefixed;
      } else if (text == "pty") {
        config.console = NodeConsole::pty;
      } else if (text == "off") {
        config.console = NodeConsole::off;
      } else if (text.empty()) {
        fail_key(*console, "console", "must be \"stdout\", \"pty\", \"off\" or a file's path");
      } else {
        config.console = NodeConsole::file;
        config.console_file = text;
      }
    }
    // Keeps "source:line" of the table as text, so the entry can still be traced to the scenario
    // after the TOML tree is gone.
    config.origin = source_ + ":" + std::to_string(table.source().begin.line);
    return config;
  }

  // [[expect]]: text or regex, and within (time after the step before); [[fail]]: text or regex.
  ConsolePattern read_console_pattern(const toml::table& table, bool expectation) {
    const std::string step = expectation ? "[[expect]]" : "[[fail]]";
    context_ = step + " ";
    for (auto&& [key, node] : table) {
      const std::string_view name = key.str();
      // "within" is refused for [[fail]] here, so the lookup further down needs no test of its own
      // and can find the key only in an [[expect]].
      if (name != "text" && name != "regex" && name != "node" && !(expectation && name == "within")) {
        fail(key.source(), context_ + "unknown key '" + std::string(name) + "' (known: text, regex, node" +
                               (expectation ? ", within)" : ")"));
      }
    }
    const toml::node* text = find(table, "text");
    const toml::node* regex = find(table, "regex");
    if ((text == nullptr) == (regex == nullptr))
      fail(table.source(), context_ + "needs exactly one of 'text' and 'regex'");
    ConsolePattern pattern;
    pattern.kind = text != nullptr ? ConsolePattern::Kind::text : ConsolePattern::Kind::regex;
    const toml::node& value = text != nullptr ? *text : *regex;
    pattern.pattern = string_of(value, text != nullptr ? "text" : "regex");
    if (pattern.pattern.empty()) fail_key(value, text != nullptr ? "text" : "regex", "must not be empty");
    // Without the key, pattern.within stays unset, which is distinct from zero; an explicit zero
    // is refused.
    if (const toml::node* within = find(table, "within")) {
      pattern.within = time_of(*within, "within");
      if (*pattern.within == 0) fail_key(*within, "within", "must be longer than 0");
    }
    if (const toml::node* node = find(table, "node")) pattern.node = string_of(*node, "node");
    pattern.origin = source_ + ":" + std::to_string(table.source().begin.line);
    return pattern;
  }

  // Reads one transmitter. The order of the steps matters: rate, address, payload and CRC fix the
  // air time that the interval check needs, and rate, address, CRC and auto_ack must be known
  // before the retransmit delay is judged.
  TransmitterConfig read_transmitter(const toml::table& table) {
    static const std::set<std::string, std::less<>> kKeys = {"name",
                                                             "start",
                                                             "channel",
                                                             "data_rate",
                                                             "address",
                                                             "payload",
                                                             "pattern",
                                                             "length",
                                                             "count",
                                                             "interval",
                                                             "crc",
                                                             "auto_ack",
                                                             "arrival",
                                                             "jitter",
                                                             "retransmit_delay",
                                                             "retransmit_count",
                                                             "power_dbm",
                                                             "distance"};
    TransmitterConfig config;
    config.name = read_name(table, "transmitter");

    for (auto&& [key, node] : table) {
      if (kKeys.count(key.str()) == 0)
        fail(key.source(), context_ + "unknown key '" + std::string(key.str()) + "'");
    }

    config.start = time_of(require(table, "start"), "start");
    config.channel =
        static_cast<std::uint8_t>(integer_of(require(table, "channel"), "channel", 0, kMaxChannel));

    const toml::node& rate = require(table, "data_rate");
    const std::string rate_text = string_of(rate, "data_rate");
    if (rate_text == "250kbps") {
      config.rate = DataRate::kbps250;
    } else if (rate_text == "1Mbps") {
      config.rate = DataRate::mbps1;
    } else if (rate_text == "2Mbps") {
      config.rate = DataRate::mbps2;
    } else {
      fail_key(rate, "data_rate", "\"" + rate_text + "\" is not one of \"250kbps\", \"1Mbps\", \"2Mbps\"");
    }

    const toml::node& address = require(table, "address");
    const std::vector<std::uint8_t> address_bytes = hex_of(address, "address");
    if (address_bytes.size() < 3 || address_bytes.size() > 5) {
      fail_key(address, "address",
               "must be 3 to 5 bytes (6 to 10 hexadecimal digits), got " +
                   std::to_string(address_bytes.size()) + " bytes");
    }
    // The length is kept beside the number because leading zero bytes vanish in it: "000102" and
    // "00000102" give the same value, with 3 and 4 bytes.
    config.address_bytes = static_cast<unsigned>(address_bytes.size());
    config.address = 0;
    // The first byte written ends up the most significant: "E7D3F0" becomes 0xE7D3F0.
    for (const std::uint8_t byte : address_bytes) config.address = (config.address << 8) | byte;

    const toml::node* payload = find(table, "payload");
    const toml::node* pattern = find(table, "pattern");
    const toml::node* length = find(table, "length");
    if (payload != nullptr && pattern != nullptr)
      fail_key(*pattern, "pattern", "give either 'payload' or 'pattern', not both");
    if (payload == nullptr && pattern == nullptr) {
      fail(table.source(), context_ + "missing required key 'payload' (hex bytes) or 'pattern'");
    }
    if (payload != nullptr) {
      // Refused rather than ignored, because a length that disagreed with the payload would leave
      // it unclear which one counts.
      if (length != nullptr)
        fail_key(*length, "length", "only goes with 'pattern'; a payload's length is its bytes");
      config.pattern = PayloadPattern::fixed;
      config.payload = hex_of(*payload, "payload");
      if (config.payload.empty() || config.payload.size() > kMaxPayload) {
        fail_key(*payload, "payload",
                 "must be 1 to 32 bytes, got " + std::to_string(config.payload.size()) + " bytes");
      }
    } else {
      const std::string pattern_text = string_of(*pattern, "pattern");
      if (pattern_text != "counter")
        fail_key(*pattern, "pattern", "\"" + pattern_text + "\" is not a pattern (known: \"counter\")");
      config.pattern = PayloadPattern::counter;
      // A counter pattern has no bytes of its own in the file to take a length from, so the key is
      // required here.
      if (length == nullptr)
        fail(table.source(), context_ + "missing required key 'length' (bytes of the pattern)");
      config.length = static_cast<unsigned>(integer_of(*length, "length", 1, kMaxPayload));
    }

    if (const toml::node* count = find(table, "count")) {
      config.count = static_cast<unsigned>(integer_of(*count, "count", 1, kMaxCount));
    }
    if (const toml::node* crc = find(table, "crc"))
      config.crc_bytes = static_cast<unsigned>(integer_of(*crc, "crc", 1, 2));
    // Read before the interval, because the arrival kind decides both whether an interval is
    // required and whether it is checked against the air time.
    if (const toml::node* arrival = find(table, "arrival")) {
      const std::string text = string_of(*arrival, "arrival");
      if (text == "periodic") {
        config.arrival = Arrival::periodic;
      } else if (text == "poisson") {
        config.arrival = Arrival::poisson;
      } else {
        fail_key(*arrival, "arrival", "\"" + text + "\" is not one of \"periodic\", \"poisson\"");
      }
    }
    if (const toml::node* interval = find(table, "interval")) {
      config.interval = time_of(*interval, "interval");
      if (config.interval == 0) fail_key(*interval, "interval", "must be longer than 0");
      // Only periodic packets are spaced by exactly the interval. For Poisson arrivals it is the
      // mean of varying gaps, so comparing it with one frame would prove nothing about any single
      // gap.
      if (config.arrival == Arrival::periodic) check_interval(*interval, config);
    } else if (config.count > 1 || config.arrival == Arrival::poisson) {
      fail(table.source(),
           context_ + "missing required key 'interval' (" +
               (config.arrival == Arrival::poisson ? std::string("the mean gap of Poisson arrivals")
                                                   : "count is " + std::to_string(config.count)) +
               ")");
    }
    if (const toml::node* jitter = find(table, "jitter")) {
      config.jitter = time_of(*jitter, "jitter");
      // With one packet the interval may be absent, so there is nothing to compare the jitter
      // with.
      if (config.count > 1 && config.jitter > config.interval) {
        fail_key(*jitter, "jitter",
                 microseconds(config.jitter) + " is longer than the interval, " +
                     microseconds(config.interval) + " (from 0 to the interval)");
      }
    }
    if (const toml::node* power = find(table, "power_dbm")) {
      // The wide range lets a near miss such as -7 reach the message that lists the levels. A
      // value that is not a number gets -1 as a placeholder and is refused by the is_number test
      // below.
      const double value = power->is_number() ? number_of(*power, "power_dbm", -1000, 1000) : -1.0;
      if (!power->is_number() || (value != 0 && value != -6 && value != -12 && value != -18)) {
        fail_key(*power, "power_dbm",
                 (power->is_number() ? number_text(value) : std::string("the value")) +
                     " is not one of the chip's levels 0, -6, -12, -18");
      }
      // Only the four whole levels get this far, so the conversion to int loses nothing.
      config.power_dbm = static_cast<int>(value);
    }
    if (const toml::node* distance = find(table, "distance"))
      config.distance_m = number_of(*distance, "distance", 0, kMaxDistance, true);
    if (const toml::node* ack = find(table, "auto_ack")) {
      if (!ack->is_boolean()) fail_key(*ack, "auto_ack", "must be true or false");
      config.auto_ack = ack->as_boolean()->get();
    }
    // The acknowledgement needs the receiver's turnaround and its own air time: the default delay
    // is the shortest that lets it back, and a shorter one would lose every acknowledgement.
    const SimTime step = 250 * kMicrosecond;
    const SimTime shortest = shortest_retransmit_delay(config.rate, config.address_bytes, config.crc_bytes);
    // The code counts steps of 250us from zero: 250us is code 0, 1500us is 1500 / 250 - 1 = 5, and
    // 4000us is code 15. A written delay is converted the same way below.
    config.retransmit_delay_code = static_cast<unsigned>(shortest / step - 1);
    if (const toml::node* delay = find(table, "retransmit_delay")) {
      const SimTime value = time_of(*delay, "retransmit_delay");
      // The lower bound also refuses zero, which would pass the multiple test and then wrap around
      // to a huge code when 1 is subtracted.
      if (value < step || value > 16 * step || value % step != 0) {
        fail_key(*delay, "retransmit_delay", "must be a multiple of 250us from 250us to 4000us");
      }
      // Too short a delay matters only when an acknowledgement is awaited, so without auto_ack any
      // valid multiple is accepted.
      if (config.auto_ack && value < shortest) {
        fail_key(*delay, "retransmit_delay",
                 microseconds(value) + " is shorter than the acknowledgement needs at " +
                     std::string(name(config.rate)) + " (" + microseconds(kSettlingTime) + " turnaround + " +
                     microseconds(air_time(config.rate, config.address_bytes, 0, config.crc_bytes)) +
                     " acknowledgement): at least " + microseconds(shortest));
      }
      config.retransmit_delay_code = static_cast<unsigned>(value / step - 1);
    }
    if (const toml::node* retries = find(table, "retransmit_count")) {
      config.retransmit_count = static_cast<unsigned>(integer_of(*retries, "retransmit_count", 0, 15));
    }
    return config;
  }

  // One packet must leave the air before the next starts, and the last one's time must be one the
  // simulator can count.
  void check_interval(const toml::node& node, const TransmitterConfig& config) const {
    // A single packet has no successor to collide with, and returning here keeps count - 1 at 1 or
    // more below.
    if (config.count < 2) return;
    // For a fixed payload the length lies in its bytes, since config.length is set only for the
    // counter pattern.
    const std::size_t payload =
        config.pattern == PayloadPattern::fixed ? config.payload.size() : config.length;
    const SimTime frame = air_time(config.rate, config.address_bytes, payload, config.crc_bytes);
    // An interval equal to the air time is allowed: the next packet then starts just as the
    // previous one ends.
    if (config.interval < frame) {
      fail_key(node, "interval",
               microseconds(config.interval) + " is shorter than one packet's air time, " +
                   microseconds(frame) + " at " + std::string(name(config.rate)) + " (" +
                   std::to_string(config.address_bytes) + "-byte address, " + std::to_string(payload) +
                   "-byte payload, " + std::to_string(config.crc_bytes) + "-byte CRC)");
    }
    SimTime last_end = 0;
    // Works out (count - 1) * interval + start + frame, the end of the last packet on the periodic
    // grid. Three packets 10ms apart from a start of 5ms end at 25ms plus one frame. The builtins
    // report overflow instead of leaving it undefined for a signed type, and only that report is
    // used afterwards.
    if (__builtin_mul_overflow(SimTime{config.count - 1}, config.interval, &last_end) ||
        __builtin_add_overflow(last_end, config.start, &last_end) ||
        __builtin_add_overflow(last_end, frame, &last_end)) {
      fail_key(node, "interval",
               "the last of " + std::to_string(config.count) +
                   " packets would start later than the simulator counts (" + longest_time() + ")");
    }
  }

  // The source name as the caller gave it, used in messages and in the origin of nodes and console
  // patterns.
  std::string source_;
  // The text put before a message to say which table it concerns. It includes its own separator,
  // as in "[air] ", so it can be joined directly.
  std::string context_;
  // Names taken so far by any kind of entry. It only grows, so a second document read with the
  // same Reader would clash with the names of the first.
  std::set<std::string, std::less<>> names_;
};

// Limits checked before the TOML parser sees the text: the parser recurses once per level of a
// dotted key, a table header or a nested array or inline table, and a deep enough file overflows
// its stack. A scenario needs two levels; these limits leave ample room.
constexpr std::size_t kMaxScenarioBytes = 1u << 20;
// Bounds what a single line can hold, including the dotted keys inside an inline table, whose dots
// are not counted once an equals sign has been seen.
constexpr std::size_t kMaxLineBytes = 4096;
constexpr unsigned kMaxNesting = 32;

// Scans the text once, without recursion, and refuses shapes too large or too deep before the
// parser runs. It tracks just enough syntax to ignore brackets and dots in strings and comments,
// and leaves all other errors to the parser.
void check_shape(std::string_view text, std::string_view source_name) {
  auto fail = [&](std::size_t line, const std::string& why) {
    throw ScenarioError(std::string(source_name) + ':' + std::to_string(line) + ": " + why);
  };
  if (text.size() > kMaxScenarioBytes) {
    throw ScenarioError(std::string(source_name) + ": too large (" + std::to_string(text.size()) +
                        " bytes, the limit is " + std::to_string(kMaxScenarioBytes) + ")");
  }
  std::size_t line = 1, line_start = 0;
  unsigned depth = 0, key_dots = 0;
  bool seen_equals = false;
  char quote = 0;
  bool comment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
      // Keys are counted per line, but depth is left alone, because an array or inline value may
      // stay open over several lines.
      key_dots = 0;
      seen_equals = comment = false;
      quote = 0;  // a scenario has no multi-line strings; a quote left open ends with its line
      continue;
    }
    // Comes before the comment and string tests so that their bytes count too. The newline is
    // handled above, so a line of exactly 4096 bytes passes and one more byte is refused.
    if (i - line_start >= kMaxLineBytes)
      fail(line, "a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    if (comment) continue;
    if (quote != 0) {
      // Only double-quoted strings have escapes in TOML. Skipping the next byte keeps the inner
      // quote of "a\"b" from ending the string, while in a single-quoted string a backslash is an
      // ordinary character.
      if (c == '\\' && quote == '"') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '#':
        comment = true;
        break;
      case '=':
        seen_equals = true;
        break;
      case '.':
        // Dots count only before the equals sign, where they separate key parts. In capture_db =
        // 6.5 the dot belongs to the number and adds no nesting.
        if (!seen_equals && ++key_dots > kMaxNesting) {
          fail(line, "a key or table name nested deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        break;
      case '[':
      case '{':
        // A [[node]] header raises the depth to 2 and its closing brackets bring it back to 0, so
        // repeated headers do not add up.
        if (++depth > kMaxNesting) {
          fail(line, "arrays or tables nested deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        break;
      case ']':
      case '}':
        // A stray closing bracket is left for the parser to report; without the test the unsigned
        // depth would wrap and the next check would see a false nesting error.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
}

}  // namespace

// check_shape has to run first, since its limits protect the parser's stack. source_name does not
// have to be a file; it only labels messages and origins.
Scenario parse_scenario(std::string_view text, std::string_view source_name) {
  check_shape(text, source_name);
  toml::table root;
  try {
    // Parser errors are turned into ScenarioError in the same "source:line: message" form the
    // Reader uses, so callers see one kind of error for bad syntax and bad values.
    root = toml::parse(text, source_name);
  } catch (const toml::parse_error& error) {
    std::ostringstream message;
    message << source_name << ':' << error.source().begin.line << ": " << error.description();
    throw ScenarioError(message.str());
  }
  // The tree stays alive in root while the Reader walks it, and a new Reader per call starts with
  // no names taken.
  return Reader(std::string(source_name)).read(root);
}

Scenario load_scenario(const std::filesystem::path& file) {
  std::string text;
  try {
    // The size limit is given to the reader of the file as well, and it is the same one that
    // check_shape applies to text passed in directly.
    text = read_input_file(file.string(), kMaxScenarioBytes);
  } catch (const InputFileError& error) {
    throw ScenarioError(file.string() + ": cannot use the scenario file: " + error.what());
  }
  return parse_scenario(text, file.string());
}

// Passes on the settings first, then the transmitters and interferers in the order of their lists.
// Nodes and console patterns are not the concern of Air and are left in the scenario.
void add_transmitters(Air& air, const Scenario& scenario) {
  air.configure(scenario.air);
  for (const TransmitterConfig& config : scenario.transmitters) air.add_transmitter(config);
  for (const InterfererConfig& config : scenario.interferers) air.add_interferer(config);
}

}  // namespace corvane::sim::radio
