// A run's facts to its exit code, the report's reason and the result lines, for every way a run
// ends, with the precedence between them.
#include "outcome.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using corvane::app::classify;
using corvane::app::ExpectationFacts;
using corvane::app::FaultFacts;
using corvane::app::RunFacts;
using corvane::app::StuckFacts;
using corvane::sim::ConsoleChecks;
using corvane::sim::ConsolePattern;
using corvane::sim::kMillisecond;
using corvane::sim::kSecond;

ConsolePattern text(std::string pattern, std::string origin = "--expect") {
  return {ConsolePattern::Kind::text, std::move(pattern), std::nullopt, std::move(origin)};
}

// Expectations of which `held` of `total` held, the last at 1.5 s; the next one waits for "pipe #5".
ExpectationFacts expecting(std::size_t held, std::size_t total) {
  ExpectationFacts e;
  e.held = held;
  e.total = total;
  if (held > 0) e.last_held_at = 1500 * kMillisecond;
  if (held < total) e.first_unmet = text("pipe #5", "--expect #2");
  e.limit_name = "--timeout";
  e.last_line = "Wait for message ";
  return e;
}

RunFacts at(corvane::sim::SimTime end) {
  RunFacts facts;
  facts.end = end;
  return facts;
}

const StuckFacts kStuck{"SPI1.SR: RXNE polled since 0.000040000 s, nothing can set it", "SPI1.SR",
                        40 * corvane::sim::kMicrosecond};
const FaultFacts kFault{"fault: write to flash at 0x08000010",
                        "fault: write to flash at 0x08000010\n  r0 ...\n"};

TEST(Outcome, ExitCodeReasonAndResultLinesFollowTheFacts) {
  struct Case {
    const char* name;
    RunFacts facts;
    int exit_code;
    std::string reason;
    std::string lines;
  };
  std::vector<Case> cases;
  cases.push_back({"time elapsed", at(3 * kSecond), 0, "time elapsed", ""});
  {
    RunFacts f = at(3 * kSecond);
    f.expectations = expecting(2, 2);
    cases.push_back({"every expectation held", f, 0, "expectations held",
                     "expect: 2 of 2 held (last at 1.500000000 s)\n"});
  }
  {
    RunFacts f = at(3 * kSecond);
    f.expectations = expecting(1, 2);
    cases.push_back({"a timeout names the limit, what it waited for and the last line", f, 3, "timeout",
                     "expect: 1 of 2 held (last at 1.500000000 s); timeout at 3.000000000 s (--timeout), "
                     "waiting for \"pipe #5\" (--expect #2)\n"
                     "expect: the console's last line was \"Wait for message \"\n"});
  }
  {
    RunFacts f = at(3 * kSecond);
    f.expectations = expecting(0, 1);
    f.expectations->first_unmet->kind = ConsolePattern::Kind::regex;
    f.expectations->first_unmet->within = kMillisecond;
    f.expectations->step_late = true;
    cases.push_back({"a step too late", f, 3, "timeout",
                     "expect: 0 of 1 held; not within 0.001000000 s of the step before, waiting for a line "
                     "matching \"pipe #5\" (--expect #2)\n"
                     "expect: the console's last line was \"Wait for message \"\n"});
  }
  {
    RunFacts f = at(2 * kSecond);
    f.fail = ConsoleChecks::FailHit{text("not responding.\r\n", "demo.toml:12"), "The transceiver\x1b[2J",
                                    kSecond};
    f.expectations = expecting(1, 2);
    cases.push_back(
        {"a fail text, control characters escaped", f, 4, "fail text",
         "fail: the console showed \"not responding.\\r\\n\" (demo.toml:12) at 1.000000000 s in the "
         "line \"The transceiver\\x1B[2J\"\n"
         "expect: 1 of 2 held (last at 1.500000000 s)\n"});
  }
  {
    RunFacts f = at(5 * kSecond);
    f.stuck = kStuck;
    cases.push_back({"stuck", f, 5, "stuck", "stuck: " + kStuck.line + "\n"});
  }
  {
    RunFacts f = at(30 * kSecond);
    f.stuck = kStuck;
    f.expectations = expecting(0, 1);
    cases.push_back(
        {"stuck while waiting", f, 5, "stuck",
         "stuck: " + kStuck.line +
             "\nexpect: 0 of 1 held; stuck since 0.000040000 s (SPI1.SR), waiting for \"pipe #5\" "
             "(--expect #2)\nexpect: the console's last line was \"Wait for message \"\n"});
  }
  {
    RunFacts f = at(kSecond);
    f.fault = kFault;
    f.expectations = expecting(0, 1);
    cases.push_back({"a fault", f, 2, "fault", kFault.report + "expect: 0 of 1 held\n"});
  }
  {
    RunFacts f = at(kSecond);
    f.interrupted_by = SIGINT;
    f.expectations = expecting(0, 1);
    cases.push_back({"Ctrl-C is no pass", f, 130, "interrupted",
                     "corvane-sim: interrupted by SIGINT (Ctrl-C) at 1.000000000 s simulated; exit 130\n"
                     "expect: 0 of 1 held\n"});
  }
  {
    RunFacts f = at(kSecond);
    f.interrupted_by = SIGINT;
    f.expectations = expecting(2, 2);
    cases.push_back({"Ctrl-C after every expectation held", f, 130, "interrupted",
                     "corvane-sim: interrupted by SIGINT (Ctrl-C) at 1.000000000 s simulated; exit 130\n"
                     "expect: 2 of 2 held (last at 1.500000000 s)\n"});
  }
  {
    RunFacts f = at(kSecond);
    f.interrupted_by = SIGTERM;
    cases.push_back({"SIGTERM", f, 143, "interrupted",
                     "corvane-sim: interrupted by SIGTERM at 1.000000000 s simulated; exit 143\n"});
  }
  {
    RunFacts f = at(kSecond);
    f.interrupted_by = SIGINT;
    f.fault = kFault;
    cases.push_back({"a fault before the interruption wins", f, 2, "fault", kFault.report});
  }
  {
    RunFacts f = at(kSecond);
    f.console_error = EPIPE;
    f.fault = kFault;
    cases.push_back({"stdout went away", f, 1, "console write error",
                     "corvane-sim: error: cannot write the console to stdout: Broken pipe\n"});
  }
  {
    RunFacts f = at(kSecond);
    f.output_error = "wires.vcd: cannot write: No space left on device";
    cases.push_back({"an output file not completed", f, 1, "output error",
                     "corvane-sim: error: wires.vcd: cannot write: No space left on device\n"});
  }
  {
    RunFacts f = at(kSecond);
    f.output_error = "wires.vcd: cannot write";
    f.stuck = kStuck;
    cases.push_back({"an output error does not hide a stuck run", f, 5, "stuck",
                     "stuck: " + kStuck.line + "\ncorvane-sim: error: wires.vcd: cannot write\n"});
  }
  {
    RunFacts f = at(kSecond);
    f.debugger_session = true;
    f.expectations = expecting(0, 1);
    cases.push_back(
        {"a debugging session has no time limit to miss", f, 0, "time elapsed", "expect: 0 of 1 held\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = classify(c.facts);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.lines, c.lines);
  }
}

}  // namespace
