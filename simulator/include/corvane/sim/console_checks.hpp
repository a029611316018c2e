// What a run must show on the console, and what it must not: the expectations (in order, each a
// text or a regular expression, optionally within a time of the step before) and the fail
// patterns. Fed one console byte at a time with its simulated time; keeps only what matching
// needs (the current line and the last bytes), never the whole console.
//
// A text matches anywhere in the byte stream after the previous expectation held; a regular
// expression (ECMAScript) must match a whole line, without its line end, completed after it (a
// match of part of the line does not hold it). Fail texts and fail expressions are watched from the
// first byte to the last; a fail expression fails the run when it matches anywhere in a line. Patterns are
// data: a regular expression is compiled by std::regex and never run as anything else.
//
// Several boards have several consoles: a pattern names the console it watches (its node), the
// first console by default. The expectations stay one ordered list across the consoles: a step on
// one console holds only after the step before held, on whichever console that was.
#pragma once

#include <cstdint>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

// A pattern that cannot be used (a regular expression that does not compile, an empty text).
class ConsoleCheckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ConsolePattern {
  enum class Kind : std::uint8_t { text, regex };
  Kind kind = Kind::text;
  std::string pattern;
  std::optional<SimTime> within;  // expectations only: at most this long after the step before
  std::string origin;             // where it was given: "--expect", "scenarios/demo.toml:140"
  std::string node = {};          // the console it watches; empty: the first
};

class ConsoleChecks {
 public:
  struct Expectation {
    ConsolePattern pattern;
    std::optional<SimTime> held_at;
  };
  struct FailHit {
    ConsolePattern pattern;
    std::string line;  // the console line the pattern appeared in (as far as it arrived)
    SimTime when = 0;
  };

  // The consoles' names, the first console first; before any pattern naming a node. Without it
  // there is one console and a pattern that names a node is refused.
  void set_consoles(std::vector<std::string> names);

  // Both throw ConsoleCheckError naming the origin.
  void expect(ConsolePattern pattern);
  void fail_on(ConsolePattern pattern);

  // A byte of console `console` (an index into set_consoles' names).
  void put(char byte, SimTime when, std::size_t console = 0);

  bool empty() const { return expectations_.empty() && fails_.empty(); }
  const std::vector<Expectation>& expectations() const { return expectations_; }
  std::size_t held() const { return next_; }
  bool all_held() const { return next_ == expectations_.size(); }
  // The first expectation not yet held, or nullptr.
  const Expectation* first_unmet() const { return all_held() ? nullptr : &expectations_[next_]; }
  // The time the first expectation's `within` counts from (the start of the run).
  void start_at(SimTime start) { start_ = start; }
  // When the first unmet expectation's `within` runs out (counted from the start, or from the step
  // before), if it has one.
  std::optional<SimTime> deadline() const;
  // The first unmet expectation's `within` ran out before it held: no later byte holds it.
  bool late() const { return late_; }
  const std::optional<FailHit>& fail_hit() const { return fail_hit_; }

  // Bytes and lines of a console, the first by default.
  std::uint64_t bytes(std::size_t console = 0) const { return streams_.at(console).bytes; }
  std::uint64_t lines(std::size_t console = 0) const { return streams_.at(console).lines; }
  // The last line shown by the console the first unmet expectation watches (the first console
  // once all held): the unfinished one if it has text, else the last complete one, without its
  // line end.
  std::string last_line() const;

 private:
  struct Compiled {
    ConsolePattern pattern;
    std::optional<std::regex> regex;
    std::size_t console = 0;
  };
  // What one console has shown, as far as matching needs it.
  struct Stream {
    std::string recent;     // the last bytes, at most the longest fail text
    std::string line;       // the unfinished line (bounded)
    std::string last_line;  // the last complete line
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
  };
  Compiled compile(ConsolePattern pattern) const;
  static bool ends_with(const std::string& text, const std::string& tail);
  void line_done(SimTime when, std::size_t console);

  std::vector<std::string> consoles_;
  std::vector<Stream> streams_{1};
  std::vector<Expectation> expectations_;
  std::vector<Compiled> expectation_match_;  // the expectations' consoles and compiled forms
  std::vector<Compiled> fails_;
  std::size_t next_ = 0;
  SimTime start_ = 0;
  bool late_ = false;
  std::string since_held_;  // bytes since the last expectation held, at most the longest text
  std::size_t longest_expect_ = 0;
  std::size_t longest_fail_ = 0;
  std::optional<FailHit> fail_hit_;
  std::optional<std::size_t> fail_line_open_;  // the console whose fail text's line has not ended
};

}  // namespace corvane::sim
