/*
 * Turns point results into CSV rows and reads such rows back, from a finished results file or from
 * the journal of a run. Rows are kept as text under their point index, so a row that was read is
 * written again byte for byte. Both readers pass each line through add_row, which relies on
 * row_point to accept or refuse it. They differ in strictness: the results file needs its header
 * and a complete last line, while the journal has no header and may end in the middle of a row.
 */
#include "corvane/sim/sweep/results_table.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "corvane/sim/radio/air.hpp"

namespace corvane::sim::sweep {
namespace {

// format_row must put its fields in exactly this order. row_point compares column counts with this
// line, and row_failed counts on status being the 14th name.
constexpr std::string_view kHeader =
    "point,seed,transmitters,interval_ms,arrival,auto_ack,data_rate,payload_length,distance_m,channel,"
    "retransmit_delay_us,retransmit_count,duration_s,status,packet_time_us,offered_load,offered_rate,"
    "sent,attempts,heard,delivered,printed,unprinted,lost_collided,lost_noise,lost_fifo_full,lost_duplicate,"
    "lost_unheard,in_flight,acknowledged,gave_up,attempts_collided,attempts_noise,attempts_fifo_full,"
    "attempts_duplicate,crc_escaped,report_lines,repeat_lines,other_lines,sent_min,sent_max,attempts_min,"
    "attempts_max,heard_min,heard_max,delivered_min,delivered_max,printed_min,printed_max,printed_fraction,"
    "printed_fraction_min,printed_fraction_max,latency_median_ms,latency_p95_ms,latency_max_ms,console_busy,"
    "problem";

std::size_t column_count(std::string_view line) {
  std::size_t columns = 1;
  bool quoted = false;
  for (const char c : line) {
    // A doubled quote inside a quoted field flips the state twice, so it does not end the field.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++columns;
  }
  return quoted ? 0 : columns;  // an open quote: the line was cut short
}

std::string fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string milliseconds(SimTime t, int decimals) {
  return fixed(static_cast<double>(t) / kMillisecond, decimals);
}

// No latency at all becomes an empty field, which keeps it distinct from a latency of 0.000.
std::string optional_ms(const std::optional<SimTime>& t) { return t ? milliseconds(*t, 3) : std::string(); }

// A CSV field: quoted (quotes doubled) when it holds a comma, a quote or a line end.
std::string field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // Line ends become spaces because lines_of splits at every '\n', quoted or not; a row must
    // stay on one line.
    if (c == '\r' || c == '\n') {
      out += ' ';
      continue;
    }
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

const char* status_name(PointResult::Status status) {
  switch (status) {
    case PointResult::Status::ok:
      return "ok";
    case PointResult::Status::fault:
      return "failed";
    case PointResult::Status::stuck:
      return "stuck";
  }
  return "?";
}

// Splits the file at '\n' without keeping it. last_complete is false when text follows the last
// line end; an empty file gives no lines and counts as complete.
std::vector<std::string> lines_of(const std::filesystem::path& file, bool& last_complete) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < all.size()) {
    const auto end = all.find('\n', from);
    if (end == std::string::npos) {
      lines.push_back(all.substr(from));
      last_complete = false;
      return lines;
    }
    lines.push_back(all.substr(from, end - from));
    from = end + 1;
  }
  last_complete = true;
  return lines;
}

void add_row(Rows& rows, const std::filesystem::path& file, std::size_t line_number,
             const std::string& line) {
  // Line numbers in the messages count from 1, as editors do.
  const std::optional<std::size_t> point = row_point(line);
  if (!point)
    throw std::runtime_error(file.string() + ":" + std::to_string(line_number) +
                             ": not a row of results.csv");
  // The same row twice is accepted, but two different rows for one point are refused, since
  // nothing tells which of them holds.
  if (!rows.emplace(*point, line).second && rows[*point] != line)
    throw std::runtime_error(file.string() + ":" + std::to_string(line_number) + ": point " +
                             std::to_string(*point) + " a second time, with other results");
}

}  // namespace

std::string_view results_header() { return kHeader; }

std::string format_row(const Point& point, const SweepDefinition& sweep, const PointResult& r) {
  const auto n = [](std::uint64_t value) { return std::to_string(value); };
  const double printed = r.sent == 0 ? 0.0 : static_cast<double>(r.printed) / static_cast<double>(r.sent);
  std::string row;
  // The comma is left out only while the row is empty. This works because the first field, the
  // point's index, always has text; later empty fields still get their comma.
  const auto put = [&row](std::string_view value) {
    if (!row.empty()) row += ',';
    row += value;
  };
  put(n(point.index));
  put(n(point.seed));
  put(n(point.transmitters));
  put(milliseconds(point.interval, 3));
  put(point.arrival == radio::Arrival::poisson ? "poisson" : "periodic");
  put(point.auto_ack ? "true" : "false");
  put(radio::name(point.rate));
  put(n(point.payload_length));
  put(fixed(point.distance_m, 3));
  put(n(point.channel));
  put(n(point.retransmit_delay / kMicrosecond));
  put(n(point.retransmit_count));
  put(fixed(static_cast<double>(sweep.duration) / kSecond, 3));
  put(status_name(r.status));
  put(fixed(static_cast<double>(point.packet_time()) / kMicrosecond, 1));
  put(fixed(point.offered_load(), 4));
  // Packets per second from all transmitters together: 10 of them at an interval of 100ms give 10
  // x 10 = 100.000. The interval must not be 0.
  put(fixed(point.transmitters * (static_cast<double>(kSecond) / static_cast<double>(point.interval)), 3));
  for (const std::uint64_t value : {r.sent,
                                    r.attempts,
                                    r.heard,
                                    r.delivered,
                                    r.printed,
                                    r.unprinted,
                                    r.lost_collided,
                                    r.lost_noise,
                                    r.lost_fifo_full,
                                    r.lost_duplicate,
                                    r.lost_unheard,
                                    r.in_flight,
                                    r.acknowledged,
                                    r.gave_up,
                                    r.attempts_collided,
                                    r.attempts_noise,
                                    r.attempts_fifo_full,
                                    r.attempts_duplicate,
                                    r.crc_escaped,
                                    r.report_lines,
                                    r.repeat_lines,
                                    r.other_lines}) {
    put(n(value));
  }
  // The minimum precedes the maximum for each quantity, in the same order as the header's _min and
  // _max pairs.
  for (const PointResult::Spread& spread :
       {r.sent_each, r.attempts_each, r.heard_each, r.delivered_each, r.printed_each}) {
    put(n(spread.min));
    put(n(spread.max));
  }
  put(fixed(printed, 4));
  put(fixed(r.printed_fraction_min, 4));
  put(fixed(r.printed_fraction_max, 4));
  put(optional_ms(r.latency_median));
  put(optional_ms(r.latency_p95));
  put(optional_ms(r.latency_max));
  put(fixed(r.console_busy, 4));
  // An empty last field would leave the row ending in a comma, which some readers drop.
  put(field(r.problem.empty() ? "-" : r.problem));
  return row;
}

// Yields the point index only if the line has as many columns as the header and its first field is
// digits throughout. A line cut inside a quoted field counts 0 columns and is refused too.
std::optional<std::size_t> row_point(std::string_view line) {
  if (column_count(line) != column_count(kHeader)) return std::nullopt;
  std::size_t point = 0;
  const auto comma = line.find(',');
  const auto [end, ec] = std::from_chars(line.data(), line.data() + comma, point);
  if (ec != std::errc{} || end != line.data() + comma || comma == 0) return std::nullopt;
  return point;
}

// Expects a row that row_point has accepted; with fewer than 13 commas the search would wrap to
// the start of the line. Any status other than ok counts as failed, stuck included.
bool row_failed(std::string_view line) {
  // The status is the 14th column; the columns before it hold no quotes.
  std::size_t at = 0;
  // Each turn moves at to just past the next comma, so after 13 turns it stands on the first
  // character of the status.
  for (int i = 0; i < 13; ++i) at = line.find(',', at) + 1;
  return !line.substr(at).starts_with("ok,");
}

Rows read_results(const std::filesystem::path& file) {
  bool complete = true;
  const std::vector<std::string> lines = lines_of(file, complete);
  if (lines.empty() || lines.front() != kHeader)
    throw std::runtime_error(file.string() +
                             ":1: not the header of results.csv (written by another version?)");
  if (!complete) throw std::runtime_error(file.string() + ": the last line is cut short");
  Rows rows;
  // Index 0 is the header, so the row at index i stands on line i + 1 of the file.
  for (std::size_t i = 1; i < lines.size(); ++i) add_row(rows, file, i + 1, lines[i]);
  return rows;
}

Rows read_journal(const std::filesystem::path& file) {
  bool complete = true;
  std::vector<std::string> lines = lines_of(file, complete);
  // An incomplete ending means at least one line was read, so there is one to remove. Its point is
  // then absent from the returned rows.
  if (!complete) lines.pop_back();  // the row being written when the run was stopped
  Rows rows;
  for (std::size_t i = 0; i < lines.size(); ++i) add_row(rows, file, i + 1, lines[i]);
  return rows;
}

// Writes everything to a neighbouring .tmp file and renames it over the target at the end. If
// writing fails, the exception comes before the rename and an existing results file keeps its
// contents.
void write_results(const std::filesystem::path& file, const Rows& rows) {
  const std::filesystem::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kHeader << '\n';
    for (const auto& [point, row] : rows) out << row << '\n';
    // Flushing before the check brings buffered write errors to light while the target is still
    // untouched. The inner scope then closes the stream before the rename.
    out.flush();
    if (!out) throw std::runtime_error(temporary.string() + ": cannot be written");
  }
  std::filesystem::rename(temporary, file);
}

}  // namespace corvane::sim::sweep
