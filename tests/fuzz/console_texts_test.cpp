// The console checker of the fuzzer: which lines are the firmware's texts, which are not, and why.
#include "corvane/sim/fuzz/console_texts.hpp"

#include "console_texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::sim::fuzz {
namespace {

using test_support::kIdle;
using test_support::kNotResponding;
using test_support::kOnLine;
using test_support::kReportHead;

// A report line with its fields as given, valid or not.
std::string report(const std::string& pipe, const std::string& length, const std::string& hex) {
  // The fields come in as text rather than numbers, so a case can hold what a number would lose,
  // such as the length "01".
  return kReportHead + pipe + " de " + length + " octets:>" + hex + "<\r\n";
}

// Passing true has each line judged as finished, so a report must already hold as many hex pairs
// as its length says.
TEST(ConsoleTexts, CompleteLinesAreJudgedAsTheFirmwarePrintsThem) {
  struct Case {
    const char* name;
    std::string line;
    const char* why;  // nullptr: a firmware text; else the start of the reason
  };
  // A length of 32 goes with 64 hex digits. The length 33 case carries 66 digits, so that only the
  // range is wrong with it. "ABCD" is two pairs against a length of 1, and "ab" counts as 0 pairs
  // because lower-case digits are not accepted.
  const Case cases[] = {
      {"on-line", kOnLine, nullptr},
      {"not responding", kNotResponding, nullptr},
      {"idle line", kIdle, nullptr},
      {"idle line with a carriage return", "Wait for message \r\n", "not a firmware text"},
      {"full report", report("3", "32", std::string(64, 'A')), nullptr},
      {"empty report", report("0", "0", ""), nullptr},
      {"no valid pipe", report("255", "0", ""), nullptr},
      {"pipe 6", report("6", "0", ""), "report line: pipe 6 is out of range"},
      {"pipe 255 with bytes", report("255", "1", "00"),
       "report line: pipe 255 (no valid pipe) with a length"},
      {"length 33", report("1", "33", std::string(66, '0')), "report line: length 33 is out of range"},
      {"length with a leading zero", report("1", "01", "00"), "report line: length 01 has a leading zero"},
      {"lower-case hex", report("1", "1", "ab"), "report line: 0 hexadecimal pairs where the length says 1"},
      {"more bytes than the length", report("1", "1", "ABCD"), "report line: more payload than the length"},
      {"fewer bytes than the length", report("1", "2", "AB"), "report line: 1 hexadecimal pairs where"},
      {"garbage", "\xFF\xFE\n", "not a firmware text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto why = judge_console_line(c.line, true);
    if (c.why == nullptr) {
      // The streamed *why is evaluated only when the expectation fails, which is when there is a
      // reason to read.
      EXPECT_FALSE(why) << *why;
    } else {
      ASSERT_TRUE(why);
      // rfind with position 0 tests for a prefix, so a case may give just the start of the reason.
      EXPECT_EQ(why->rfind(c.why, 0), 0u) << *why;
    }
  }
}

// Passing false asks whether some continuation could still complete the line. "25" may grow into
// 255, but no valid pipe starts with 7. "Message re\xC3" ends on the first byte of a two-byte
// UTF-8 character and must still pass.
TEST(ConsoleTexts, AnUnfinishedLinePassesWhileItCanStillBecomeAText) {
  struct Case {
    const char* name;
    std::string line;
    bool can_become_text;
  };
  const Case cases[] = {
      {"start of the bring-up line", "The transceiver nRF24L01 is ", true},
      {"start of a report", "Message re\xC3", true},
      {"pipe digits that may become 255", kReportHead + "25", true},
      {"pipe digits that cannot", kReportHead + "7", false},
      {"length digits that may become 32", kReportHead + "1 de 3", true},
      {"hex digits so far", kReportHead + "1 de 2 octets:>A", true},
      {"a lower-case hex digit", kReportHead + "1 de 2 octets:>a", false},
      {"nothing the firmware prints", "Hello", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!judge_console_line(c.line, false), c.can_become_text);
  }
}

TEST(ConsoleTexts, CheckerCountsLinesAndStopsAtTheFirstByteNoTextCanHave) {
  ConsoleChecker checker;
  // Both lines go through one checker byte by byte, so the second one also shows that it starts
  // afresh after a line end.
  for (const char c : kIdle + kIdle) EXPECT_FALSE(checker.put(c));
  EXPECT_EQ(checker.lines_checked(), 2u);
  EXPECT_FALSE(checker.put('W'));
  // The reason comes with the "x" itself, without waiting for a line end, and quotes the line from
  // its first byte.
  const auto why = checker.put('x');
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, "not a firmware text: \"Wx\"");
}

TEST(ConsoleTexts, PrintableEscapesControlAndNonAsciiBytes) {
  // Bytes outside ASCII are escaped one at a time, so a two-byte UTF-8 character gives two \x
  // groups. Of the terminal sequence only the ESC byte changes, and "[2J" stays readable.
  EXPECT_EQ(printable("a\r\n\x1B[2J\xC3\xA7\""), "a\\r\\n\\x1B[2J\\xC3\\xA7\\\"");
}

}  // namespace
}  // namespace corvane::sim::fuzz
