// The console checks fed byte by byte: expectations in order, texts across the stream and regular
// expressions per line, fail patterns, deadlines, and the patterns refused.
#include "corvane/sim/console_checks.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace {

using corvane::sim::ConsoleCheckError;
using corvane::sim::ConsoleChecks;
using corvane::sim::ConsolePattern;
using corvane::sim::kMillisecond;
using corvane::sim::kSecond;
using corvane::sim::SimTime;
using Kind = ConsolePattern::Kind;

ConsolePattern text(std::string pattern) { return {Kind::text, std::move(pattern), std::nullopt, "test"}; }
ConsolePattern regex(std::string pattern) { return {Kind::regex, std::move(pattern), std::nullopt, "test"}; }

// Feeds `console` one byte per millisecond, starting at 1 ms.
void feed(ConsoleChecks& checks, const std::string& console) {
  SimTime t = 0;
  for (const char c : console) checks.put(c, t += kMillisecond);
}

TEST(ConsoleChecks, ExpectationsHoldInOrderOnly) {
  struct Case {
    const char* name;
    std::vector<ConsolePattern> expected;
    std::string console;
    std::size_t held;
  };
  const Case cases[] = {
      {"texts in order", {text("on-line"), text("pipe #1")}, "on-line\r\npipe #1\r\n", 2},
      {"texts out of order", {text("pipe #1"), text("on-line")}, "on-line\r\npipe #1\r\n", 1},
      {"the same text twice needs two", {text("Wait"), text("Wait")}, "Wait for message \n", 1},
      {"a text split over bytes of two lines", {text("a\r\nb")}, "xa\r\nby\n", 1},
      {"regex on a whole line", {regex("^pipe #[0-5]$")}, "pipe #3\r\n", 1},
      {"regex does not see an unfinished line", {regex("^pipe")}, "pipe #3", 0},
      {"regex after a text in the same line", {text("pipe"), regex("pipe #3")}, "pipe #3\n", 2},
      {"regex on a line before the text is not taken", {text("B"), regex("^A$")}, "A\nB\n", 1},
      {"text after a regex starts after its line", {regex("A A"), text("A")}, "A A\nx\n", 1},
      {"regex matching part of a line does not hold", {regex("Wait")}, "Wait for message \n", 0},
      {"regex matching the whole line holds", {regex("Wait.*")}, "Wait for message \n", 1},
      {"regex is matched without the line end", {regex("Wait for message ")}, "Wait for message \r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleChecks checks;
    for (const ConsolePattern& p : c.expected) checks.expect(p);
    feed(checks, c.console);
    EXPECT_EQ(checks.held(), c.held);
  }
}

TEST(ConsoleChecks, HeldTimesAreTheBytesThatCompletedThem) {
  ConsoleChecks checks;
  checks.expect(text("ab"));
  checks.expect(regex(".*d"));
  feed(checks, "xabcd\n");
  ASSERT_TRUE(checks.all_held());
  EXPECT_EQ(*checks.expectations()[0].held_at, 3 * kMillisecond) << "the 'b' completes \"ab\"";
  EXPECT_EQ(*checks.expectations()[1].held_at, 6 * kMillisecond) << "a regex holds at its line end";
}

TEST(ConsoleChecks, FailPatternsAnywhereNameTheirLine) {
  ConsoleChecks checks;
  checks.expect(text("on-line"));
  checks.fail_on(text("not responding"));
  checks.fail_on(regex("^panic"));
  feed(checks, "on-line\r\nchip is not responding.\r\npanic\n");
  ASSERT_TRUE(checks.fail_hit().has_value());
  EXPECT_EQ(checks.fail_hit()->pattern.pattern, "not responding") << "the first hit wins";
  EXPECT_EQ(checks.fail_hit()->line, "chip is not responding.") << "the whole line once it ended";
  EXPECT_EQ(checks.fail_hit()->when, 31 * kMillisecond) << "the byte that completed the text";
}

TEST(ConsoleChecks, WithinCountsFromTheStepBefore) {
  ConsoleChecks checks;
  ConsolePattern first = text("A");
  first.within = 5 * kMillisecond;
  ConsolePattern second = text("B");
  second.within = 2 * kMillisecond;
  checks.expect(first);
  checks.expect(second);
  checks.expect(text("C"));
  checks.start_at(100 * kMillisecond);
  EXPECT_EQ(checks.deadline(), 105 * kMillisecond) << "the first counts from the start";
  checks.put('A', 104 * kMillisecond);
  EXPECT_EQ(checks.deadline(), 106 * kMillisecond);
  checks.put('B', 106 * kMillisecond);
  EXPECT_EQ(checks.deadline(), std::nullopt) << "C has no within";
  EXPECT_EQ(checks.held(), 2u) << "a step at its deadline is in time";
  EXPECT_FALSE(checks.late());
}

TEST(ConsoleChecks, AWithinLongerThanTimeCanCountNeverRunsOut) {
  ConsoleChecks checks;
  ConsolePattern forever = text("A");
  forever.within = std::numeric_limits<SimTime>::max() - kSecond;
  checks.expect(forever);
  checks.start_at(2 * kSecond);
  EXPECT_EQ(checks.deadline(), std::numeric_limits<SimTime>::max()) << "not wrapped round to 1 s";
}

TEST(ConsoleChecks, AStepAfterItsDeadlineNeverHolds) {
  ConsoleChecks checks;
  ConsolePattern late = text("A");
  late.within = 5 * kMillisecond;
  checks.expect(late);
  feed(checks, "xxxxxA");
  EXPECT_TRUE(checks.late());
  EXPECT_EQ(checks.held(), 0u) << "'A' came at 6 ms, after the 5 ms it had";
}

TEST(ConsoleChecks, CountsBytesAndLinesAndKeepsTheLastLine) {
  ConsoleChecks checks;
  feed(checks, "one\r\ntwo\n");
  EXPECT_EQ(checks.bytes(), 9u);
  EXPECT_EQ(checks.lines(), 2u);
  EXPECT_EQ(checks.last_line(), "two");
  feed(checks, "thr");
  EXPECT_EQ(checks.last_line(), "thr") << "an unfinished line with text is the last one shown";
}

TEST(ConsoleChecks, RefusesPatternsThatCannotMatch) {
  ConsoleChecks checks;
  EXPECT_THROW(checks.expect(regex("pipe #(")), ConsoleCheckError);
  EXPECT_THROW(checks.fail_on(text("")), ConsoleCheckError);
  try {
    checks.expect({Kind::regex, "[", std::nullopt, "--expect-regex"});
    FAIL() << "an unbalanced bracket compiled";
  } catch (const ConsoleCheckError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("--expect-regex: '[' is not a regular expression", 0), 0u)
        << error.what();
  }
}

}  // namespace

namespace {

ConsolePattern on(std::string node, ConsolePattern pattern) {
  pattern.node = std::move(node);
  return pattern;
}

// Feeds `lines`, each (console, text), one byte per millisecond in the order given.
void feed_consoles(ConsoleChecks& checks, const std::vector<std::pair<std::size_t, std::string>>& lines) {
  SimTime t = 0;
  for (const auto& [console, line] : lines)
    for (const char c : line) checks.put(c, t += kMillisecond, console);
}

TEST(ConsoleChecks, PatternsWatchTheConsoleTheyName) {
  struct Case {
    const char* name;
    std::vector<ConsolePattern> expected;
    std::vector<ConsolePattern> fails;
    std::size_t held;
    bool failed;
  };
  // The receiver prints "ok" after the node printed "sent": the consoles' lines interleave.
  const std::vector<std::pair<std::size_t, std::string>> console = {
      {1, "sent 1\n"}, {0, "got 1\n"}, {1, "lost 2\n"}, {0, "idle\n"}};
  const Case cases[] = {
      {"a text on the node's console", {on("node", text("sent 1"))}, {}, 1, false},
      {"a text only the other console shows", {on("node", text("got 1"))}, {}, 0, false},
      {"the first console without a name", {text("got 1"), on("receiver", regex("idle"))}, {}, 2, false},
      {"in order across consoles",
       {on("node", text("sent")), text("got"), on("node", regex("lost 2"))},
       {},
       3,
       false},
      {"a step before the one that held is not looked for again",
       {text("got"), on("node", text("sent"))},
       {},
       1,
       false},
      {"a fail text on its console", {}, {on("node", text("lost"))}, 0, true},
      {"a fail text the named console never shows", {}, {on("receiver", regex("lost"))}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleChecks checks;
    checks.set_consoles({"receiver", "node"});
    for (const auto& e : c.expected) checks.expect(e);
    for (const auto& f : c.fails) checks.fail_on(f);
    feed_consoles(checks, console);
    EXPECT_EQ(checks.held(), c.held);
    EXPECT_EQ(checks.fail_hit().has_value(), c.failed);
  }
}

TEST(ConsoleChecks, APatternNamingAConsoleThereIsNotIsRefused) {
  ConsoleChecks alone;
  EXPECT_THROW(alone.expect(on("node", text("x"))), ConsoleCheckError) << "one console, no names";
  ConsoleChecks two;
  two.set_consoles({"receiver", "node"});
  try {
    two.fail_on(on("nobody", text("x")));
    FAIL() << "a fail text on a console there is not";
  } catch (const ConsoleCheckError& error) {
    EXPECT_STREQ(error.what(), "test: no node named 'nobody'");
  }
}

}  // namespace
