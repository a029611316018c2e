#include "corvane/sim/console_checks.hpp"

#include <algorithm>
#include <limits>

namespace corvane::sim {
namespace {

// A console line longer than this is cut for matching; the firmware's longest line is 99 bytes.
constexpr std::size_t kMaxLine = 4096;

std::string without_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

}  // namespace

ConsoleChecks::Compiled ConsoleChecks::compile(ConsolePattern pattern) {
  Compiled compiled;
  if (pattern.pattern.empty()) throw ConsoleCheckError(pattern.origin + ": the pattern is empty");
  if (pattern.kind == ConsolePattern::Kind::regex) {
    try {
      compiled.regex.emplace(pattern.pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
      throw ConsoleCheckError(pattern.origin + ": '" + pattern.pattern +
                              "' is not a regular expression: " + error.what());
    }
  }
  compiled.pattern = std::move(pattern);
  return compiled;
}

void ConsoleChecks::expect(ConsolePattern pattern) {
  Compiled compiled = compile(std::move(pattern));
  if (compiled.pattern.kind == ConsolePattern::Kind::text)
    longest_expect_ = std::max(longest_expect_, compiled.pattern.pattern.size());
  expectations_.push_back({std::move(compiled.pattern), std::nullopt});
  expectation_regex_.push_back(std::move(compiled.regex));
}

void ConsoleChecks::fail_on(ConsolePattern pattern) {
  Compiled compiled = compile(std::move(pattern));
  if (compiled.pattern.kind == ConsolePattern::Kind::text)
    longest_fail_ = std::max(longest_fail_, compiled.pattern.pattern.size());
  fails_.push_back(std::move(compiled));
}

std::optional<SimTime> ConsoleChecks::deadline() const {
  const Expectation* next = first_unmet();
  if (next == nullptr || !next->pattern.within) return std::nullopt;
  const SimTime from = next_ == 0 ? start_ : *expectations_[next_ - 1].held_at;
  // A step allowed longer than the simulator counts never runs out (the sum must not wrap round).
  const SimTime within = *next->pattern.within;
  return within > std::numeric_limits<SimTime>::max() - from ? std::numeric_limits<SimTime>::max()
                                                             : from + within;
}

bool ConsoleChecks::ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void ConsoleChecks::put(char byte, SimTime when) {
  ++bytes_;
  if (const auto until = deadline(); until && when > *until) late_ = true;
  if (line_.size() < kMaxLine) line_.push_back(byte);

  // Fail texts anywhere in the stream.
  if (longest_fail_ > 0) {
    recent_.push_back(byte);
    if (recent_.size() > longest_fail_) recent_.erase(0, recent_.size() - longest_fail_);
    for (const Compiled& fail : fails_) {
      if (!fail_hit_ && !fail.regex && ends_with(recent_, fail.pattern.pattern)) {
        fail_hit_ = FailHit{fail.pattern, without_line_end(line_), when};
        fail_line_open_ = true;
      }
    }
  }

  // The current text expectation, in the bytes since the previous one held. Several may hold at
  // one byte only if each is found after the one before, so one check per byte suffices.
  if (!all_held() && !late_ && !expectation_regex_[next_]) {
    since_held_.push_back(byte);
    if (since_held_.size() > longest_expect_) since_held_.erase(0, since_held_.size() - longest_expect_);
    if (ends_with(since_held_, expectations_[next_].pattern.pattern)) {
      expectations_[next_].held_at = when;
      ++next_;
      since_held_.clear();
    }
  }

  if (byte == '\n') line_done(when);
}

void ConsoleChecks::line_done(SimTime when) {
  ++lines_;
  const std::string line = without_line_end(line_);
  // A fail text found in this line names the whole line once it is complete.
  if (fail_hit_ && fail_line_open_) fail_hit_->line = line;
  fail_line_open_ = false;
  for (const Compiled& fail : fails_) {
    if (!fail_hit_ && fail.regex && std::regex_search(line, *fail.regex)) {
      fail_hit_ = FailHit{fail.pattern, line, when};
    }
  }
  // One expectation per line: the next one must come after this line.
  if (!all_held() && !late_ && expectation_regex_[next_] &&
      std::regex_match(line, *expectation_regex_[next_])) {
    expectations_[next_].held_at = when;
    ++next_;
    since_held_.clear();
  }
  last_line_ = line;
  line_.clear();
}

std::string ConsoleChecks::last_line() const {
  const std::string partial = without_line_end(line_);
  return partial.empty() ? last_line_ : partial;
}

}  // namespace corvane::sim
