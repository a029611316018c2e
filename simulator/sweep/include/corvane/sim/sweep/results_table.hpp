// results.csv: one row per point, in point order, the columns the README documents. Rows are
// text as soon as a point ends, so that a run, its shards, a merge and a resumed run write the
// very same bytes for the same point.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "corvane/sim/sweep/point_run.hpp"
#include "corvane/sim/sweep/sweep_plan.hpp"

namespace corvane::sim::sweep {

// The header line, without its line end.
std::string_view results_header();
// The row of `point`, without its line end.
std::string format_row(const Point& point, const SweepDefinition& sweep, const PointResult& result);
// The point a row belongs to; nullopt when the line is no complete row of this table.
std::optional<std::size_t> row_point(std::string_view line);
// Whether a row records a failed point.
bool row_failed(std::string_view line);

// Rows by point.
using Rows = std::map<std::size_t, std::string>;

// The rows of a results file (header checked) or of a journal of finished rows (no header; a last
// line cut short by an interruption is left out). Throws std::runtime_error naming the file and
// line of anything else.
Rows read_results(const std::filesystem::path& file);
Rows read_journal(const std::filesystem::path& file);
// Writes the header and the rows in point order, through a temporary file renamed into place.
void write_results(const std::filesystem::path& file, const Rows& rows);

}  // namespace corvane::sim::sweep
