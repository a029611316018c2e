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

void ConsoleChecks::set_consoles(std::vector<std::string> names) {
  if (names.empty()) names.emplace_back();
  consoles_ = std::move(names);
  streams_.assign(consoles_.size(), Stream{});
}

ConsoleChecks::Compiled ConsoleChecks::compile(ConsolePattern pattern) const {
  Compiled compiled;
  if (pattern.pattern.empty()) throw ConsoleCheckError(pattern.origin + ": the pattern is empty");
  if (!pattern.node.empty()) {
    const auto found = std::find(consoles_.begin(), consoles_.end(), pattern.node);
    if (found == consoles_.end())
      throw ConsoleCheckError(pattern.origin + ": no node named '" + pattern.node + "'");
    compiled.console = static_cast<std::size_t>(found - consoles_.begin());
  }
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
  expectations_.push_back({compiled.pattern, std::nullopt});
  expectation_match_.push_back(std::move(compiled));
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

void ConsoleChecks::put(char byte, SimTime when, std::size_t console) {
  if (console >= streams_.size()) return;  // a console nothing watches
  Stream& stream = streams_[console];
  ++stream.bytes;
  if (const auto until = deadline(); until && when > *until) late_ = true;
  if (stream.line.size() < kMaxLine) stream.line.push_back(byte);

  // Fail texts anywhere in their console's stream.
  if (longest_fail_ > 0) {
    stream.recent.push_back(byte);
    if (stream.recent.size() > longest_fail_) stream.recent.erase(0, stream.recent.size() - longest_fail_);
    for (const Compiled& fail : fails_) {
      if (!fail_hit_ && !fail.regex && fail.console == console &&
          ends_with(stream.recent, fail.pattern.pattern)) {
        fail_hit_ = FailHit{fail.pattern, without_line_end(stream.line), when};
        fail_line_open_ = console;
      }
    }
  }

  // The current text expectation, in its console's bytes since the previous one held. Several may
  // hold at one byte only if each is found after the one before, so one check per byte suffices.
  if (!all_held() && !late_ && !expectation_match_[next_].regex &&
      expectation_match_[next_].console == console) {
    since_held_.push_back(byte);
    if (since_held_.size() > longest_expect_) since_held_.erase(0, since_held_.size() - longest_expect_);
    if (ends_with(since_held_, expectations_[next_].pattern.pattern)) {
      expectations_[next_].held_at = when;
      ++next_;
      since_held_.clear();
    }
  }

  if (byte == '\n') line_done(when, console);
}

void ConsoleChecks::line_done(SimTime when, std::size_t console) {
  Stream& stream = streams_[console];
  ++stream.lines;
  const std::string line = without_line_end(stream.line);
  // A fail text found in this line names the whole line once it is complete.
  if (fail_hit_ && fail_line_open_ == console) {
    fail_hit_->line = line;
    fail_line_open_.reset();
  }
  for (const Compiled& fail : fails_) {
    if (!fail_hit_ && fail.regex && fail.console == console && std::regex_search(line, *fail.regex)) {
      fail_hit_ = FailHit{fail.pattern, line, when};
    }
  }
  // One expectation per line: the next one must come after this line.
  if (!all_held() && !late_ && expectation_match_[next_].regex &&
      expectation_match_[next_].console == console &&
      std::regex_match(line, *expectation_match_[next_].regex)) {
    expectations_[next_].held_at = when;
    ++next_;
    since_held_.clear();
  }
  stream.last_line = line;
  stream.line.clear();
}

std::string ConsoleChecks::last_line() const {
  const Stream& stream = streams_[all_held() ? 0 : expectation_match_[next_].console];
  const std::string partial = without_line_end(stream.line);
  return partial.empty() ? stream.last_line : partial;
}

}  // namespace corvane::sim
