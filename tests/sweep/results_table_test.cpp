// results.csv and the journal of finished rows: a row cut short by an interruption is left out, a
// file that is not a results table is refused.
#include <gtest/gtest.h>

#include <fstream>

#include "corvane/sim/sweep/results_table.hpp"
#include "program_run.hpp"

namespace {

using namespace corvane::sim;
using namespace corvane::test_support;

std::string row_of(std::size_t index) {
  sweep::SweepDefinition definition;
  definition.duration = kSecond;
  sweep::Point point;
  point.index = index;
  point.interval = 20 * kMillisecond;
  sweep::PointResult result;
  result.sent = 10;
  result.printed = 7;
  result.problem = "fault: a line, with a comma and \"quotes\"";
  return sweep::format_row(point, definition, result);
}

TEST(ResultsTable, JournalKeepsCompleteRowsAndDropsTheOneCutShort) {
  ScratchDir dir("sweep-journal");
  const std::string cut = row_of(7).substr(0, 40);
  std::ofstream(dir / "results.partial", std::ios::binary) << row_of(3) << '\n' << row_of(0) << '\n' << cut;
  const sweep::Rows rows = sweep::read_journal(dir / "results.partial");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(0), row_of(0));
  EXPECT_EQ(rows.at(3), row_of(3));

  sweep::write_results(dir / "results.csv", rows);
  EXPECT_EQ(read_file(dir / "results.csv"),
            std::string(sweep::results_header()) + "\n" + row_of(0) + "\n" + row_of(3) + "\n");
  EXPECT_EQ(sweep::read_results(dir / "results.csv"), rows);
}

TEST(ResultsTable, RefusesWhatIsNoResultsTable) {
  ScratchDir dir("sweep-table");
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"another header", "point,seed\n0,1\n", ":1: not the header of results.csv"},
      {"a row with columns missing", std::string(sweep::results_header()) + "\n0,1,2\n", ":2: not a row"},
      {"one point twice, other results",
       std::string(sweep::results_header()) + "\n" + row_of(1) + "\n" +
           row_of(1).substr(0, row_of(1).size() - 1) + "x\"\n",
       ":3: point 1 a second time"},
      {"the last line cut short", std::string(sweep::results_header()) + "\n" + row_of(1), "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "results.csv", std::ios::binary | std::ios::trunc) << c.text;
    try {
      sweep::read_results(dir / "results.csv");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
