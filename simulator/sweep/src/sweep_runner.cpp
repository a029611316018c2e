/*
 * Runs the points of a sweep on several threads and keeps their rows in an output folder, or
 * merges the folders of separate shards into one. Each finished row goes to a journal at once;
 * when the run is complete the rows are written to the results table and the journal is deleted,
 * so a journal on disk marks an unfinished folder. An info file holds a fingerprint of the points,
 * times, scenario and image, which resuming and merging compare before they mix rows. Plots are
 * drawn last, from the finished table.
 */
#include "corvane/sim/sweep/sweep_runner.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "corvane/sim/sweep/point_run.hpp"
#include "corvane/sim/sweep/progress_meter.hpp"
#include "corvane/sim/sweep/results_table.hpp"

// POSIX leaves this declaration to the program; it passes our environment on to the plotting
// script.
extern char** environ;

namespace corvane::sim::sweep {
namespace fs = std::filesystem;
namespace {

constexpr const char* kResults = "results.csv";
constexpr const char* kJournal = "results.partial";
constexpr const char* kInfo = "sweep-info.txt";

// 64-bit FNV-1a: the result depends on the order of the add() calls. It tells sweeps apart and is
// not a cryptographic hash.
class Fingerprint {
 public:
  void add(std::string_view bytes) {
    // The cast keeps bytes from 0x80 up from being sign-extended into the upper hash bits where
    // char is signed.
    for (const char c : bytes) hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    hash_ = (hash_ ^ 0xFF) * 0x100000001B3ull;  // a separator: "ab"+"c" differs from "a"+"bc"
  }
  std::string hex() const {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// A file that cannot be opened gives an empty string, not an exception.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the rows of a folder belong to. Folders agree when points and fingerprint agree.
struct SweepInfo {
  std::size_t points = 0;
  std::string fingerprint;
  std::string title;
  std::string shard;

  void write(const fs::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "points=" << points << "\nfingerprint=" << fingerprint << "\ntitle=" << title
        << "\nshard=" << shard << '\n';
    if (!out) throw std::runtime_error(file.string() + ": cannot be written");
  }
  // Unknown keys and lines without '=' are skipped; only points and fingerprint are required. A
  // malformed number makes stoull throw, which the callers report like the errors thrown here.
  static SweepInfo read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": missing (not the output folder of corvane-sweep?)");
    SweepInfo info;
    bool have_points = false;
    for (std::string line; std::getline(in, line);) {
      // Splits at the first '=', so a title may contain more of them.
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
      if (key == "points") {
        info.points = std::stoull(value);
        have_points = true;
      }
      if (key == "fingerprint") info.fingerprint = value;
      if (key == "title") info.title = value;
      if (key == "shard") info.shard = value;
    }
    if (!have_points || info.fingerprint.empty()) throw std::runtime_error(file.string() + ": incomplete");
    return info;
  }
};

// Leaves the shard to the caller and out of the fingerprint, so that shards of one sweep agree and
// can be merged. The revision appears only in the title: a change of revision alone does not block
// a resume.
SweepInfo describe_sweep(const SweepDefinition& sweep, const std::vector<Point>& points,
                         const std::string& revision) {
  Fingerprint print;
  for (const Point& point : points) print.add(point.describe());
  print.add(std::to_string(sweep.start) + " " + std::to_string(sweep.duration) + " " +
            std::to_string(sweep.drain));
  if (sweep.scenario) print.add(file_bytes(*sweep.scenario));
  const std::string image = file_bytes(sweep.image);
  print.add(image);
  // The image is hashed again by itself, so its short tag in the title stays the same whatever
  // points are run.
  Fingerprint image_print;
  image_print.add(image);

  SweepInfo info;
  info.points = points.size();
  info.fingerprint = print.hex();
  const std::uint64_t last_seed = sweep.first_seed + sweep.seeds - 1;
  info.title =
      fs::path(sweep.image).filename().string() + " (image " + image_print.hex().substr(0, 8) +
      ", revision " + revision + "), " +
      (sweep.seeds == 1 ? "seed " + std::to_string(sweep.first_seed)
                        : "seeds " + std::to_string(sweep.first_seed) + "-" + std::to_string(last_seed));
  return info;
}

// A whole of zero gives "0.0%" instead of a division by zero; 1 of 3 gives "33.3%".
std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / whole);
  return text;
}

// Runs the plotting script on the folder's results.csv; false (and a line on `err`) if it failed.
bool draw_plots(const std::string& script, const fs::path& folder, const std::string& title,
                std::ostream& err) {
  // No script means no plots were asked for, which counts as success.
  if (script.empty()) return true;
  // Debian's own interpreter, where python3-matplotlib goes, before any other python3 on the PATH.
  const bool debian_python = ::access("/usr/bin/python3", X_OK) == 0;
  // The arguments live in named strings because argv needs writable pointers that stay valid
  // through the spawn. No shell is involved, so spaces in a path or title need no quoting.
  std::string python = debian_python ? "/usr/bin/python3" : "python3", results = (folder / kResults).string(),
              out_flag = "--out", out = folder.string(), title_flag = "--title", title_text = title;
  char* argv[] = {python.data(),     const_cast<char*>(script.c_str()),
                  results.data(),    out_flag.data(),
                  out.data(),        title_flag.data(),
                  title_text.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv, environ) != 0) {
    err << "corvane-sweep: plots not drawn: python3 cannot be started (tools/setup.sh installs it)\n";
    return false;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A script ended by a signal has no exit status and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    err << "corvane-sweep: plots not drawn: " << script << " failed (its message is above)\n";
    return false;
  }
  return true;
}

// Names the failed points; exit 2 if there are any.
int report_failures(const Rows& rows, std::ostream& err) {
  std::vector<std::size_t> failed;
  for (const auto& [point, row] : rows) {
    if (row_failed(row)) failed.push_back(point);
  }
  if (failed.empty()) return kExitOk;
  err << "corvane-sweep: " << failed.size() << " of " << rows.size() << " points failed:";
  // Lists at most 20 points; the comma test uses the full count, so with 25 failures the 20th is
  // followed by ", ...".
  for (std::size_t i = 0; i < failed.size() && i < 20; ++i)
    err << " point " << failed[i] << (i + 1 < failed.size() ? "," : "");
  if (failed.size() > 20) err << " ...";
  err << " (see the status and problem columns of results.csv)\n";
  return kExitPointsFailed;
}

}  // namespace

// The calling thread works too, and returns only after the other workers have been joined. Setting
// `cancel` stops new points from being taken and is also passed to the running ones.
int run_sweep(const SweepDefinition& sweep, const RunSettings& settings, const std::atomic<bool>& cancel,
              std::ostream& err) {
  const std::vector<Point> points = plan_points(sweep);
  SweepInfo info = describe_sweep(sweep, points, settings.revision);
  info.shard = std::to_string(settings.shard.index) + "/" + std::to_string(settings.shard.count);
  const fs::path results = settings.out / kResults, journal = settings.out / kJournal,
                 info_file = settings.out / kInfo;

  Rows rows;
  try {
    fs::create_directories(settings.out);
    // Resuming a folder that has no info file is a fresh start, which removes old results and
    // journal. The checks below return before anything in a mismatched folder is changed.
    if (settings.resume && fs::exists(info_file)) {
      const SweepInfo before = SweepInfo::read(info_file);
      if (before.fingerprint != info.fingerprint || before.points != info.points) {
        err << "corvane-sweep: error: --resume: " << settings.out.string()
            << " holds results of another sweep (other points, base scenario or image)\n";
        return kExitBadInput;
      }
      if (before.shard != info.shard) {
        err << "corvane-sweep: error: --resume: " << settings.out.string() << " holds shard " << before.shard
            << ", not " << info.shard << "\n";
        return kExitBadInput;
      }
      // Both files exist if an earlier run stopped after writing the table but before deleting the
      // journal. emplace keeps the first row of a point, so the table wins.
      if (fs::exists(results)) rows = read_results(results);
      if (fs::exists(journal)) {
        for (auto& [point, row] : read_journal(journal)) rows.emplace(point, std::move(row));
      }
    } else {
      fs::remove(results);
      fs::remove(journal);
    }
    // Written before the first point runs, so that an interrupted folder can be recognised on
    // resume.
    info.write(info_file);
  } catch (const std::exception& error) {
    err << "corvane-sweep: error: " << error.what() << '\n';
    return kExitBadInput;
  }

  // Points into `points`, which must not change while the workers run.
  std::vector<const Point*> todo;
  std::size_t in_shard = 0;
  for (const Point& point : points) {
    if (!settings.shard.holds(point.index)) continue;
    ++in_shard;
    if (rows.count(point.index) == 0) todo.push_back(&point);
  }

  // Append mode keeps the rows of the run being resumed; a fresh start has already removed the old
  // journal.
  std::ofstream journal_out(journal, std::ios::binary | std::ios::app);
  // Guards the journal, `rows` and the progress meter. Points are simulated and formatted outside
  // the lock, so workers wait only to record a result.
  std::mutex mutex;
  ProgressMeter progress(err, settings.terminal, todo.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (;;) {
      // Each index goes to exactly one worker; the counter runs past the end as workers find
      // nothing left.
      const std::size_t i = next.fetch_add(1);
      if (i >= todo.size() || cancel.load()) return;
      const Point& point = *todo[i];
      std::optional<PointResult> result;
      // An exception leaving a thread would end the whole program, so it becomes a failed row for
      // this point and the sweep goes on.
      try {
        result = run_point(sweep, point, &cancel);
      } catch (const std::exception& error) {
        result = PointResult{};
        result->status = PointResult::Status::fault;
        result->problem = std::string("error: ") + error.what();
      }
      // No row is kept, so a resume runs this point again.
      if (!result) return;  // cancelled
      const std::string row = format_row(point, sweep, *result);
      std::lock_guard lock(mutex);
      journal_out << row << '\n';
      // Flushed row by row, so that if the process is killed the finished points are already with
      // the system.
      journal_out.flush();
      rows.emplace(point.index, row);
      std::string what = "point " + std::to_string(point.index) + " (" + point.describe() + "): ";
      if (result->status == PointResult::Status::ok) {
        what += "printed " + percent(result->printed, result->sent) + " of " + std::to_string(result->sent);
      } else {
        what += "FAILED: " + result->problem;
      }
      progress.point_done(what);
    }
  };
  std::vector<std::thread> workers;
  // No more workers than points, but at least one: 8 jobs for 3 points give 3, for none 1. One of
  // them is this thread, so jobs - 1 are started.
  const unsigned jobs = std::max(1u, std::min<unsigned>(settings.jobs, static_cast<unsigned>(todo.size())));
  for (unsigned j = 0; j + 1 < jobs; ++j) workers.emplace_back(work);
  work();
  // After the joins `rows` is read without the lock.
  for (std::thread& worker : workers) worker.join();
  progress.finish();
  journal_out.close();

  // Applies even if the last point finished just before the cancel: the journal stays, and a
  // resume finds nothing to run and writes the table.
  if (cancel.load()) {
    std::size_t done = 0;
    for (const Point& point : points)
      done += settings.shard.holds(point.index) && rows.count(point.index) != 0;
    err << "corvane-sweep: interrupted: " << done << " of " << in_shard << " points done, kept in "
        << journal.string() << "; run again with --resume to go on\n";
    return kExitInterrupted;
  }
  try {
    // The table comes before the journal's removal; the other way round, a failed write would lose
    // the rows.
    write_results(results, rows);
    fs::remove(journal);
  } catch (const std::exception& error) {
    err << "corvane-sweep: error: " << error.what() << '\n';
    return kExitBadInput;
  }
  // The table is already in place here, so a plotting failure costs no results.
  if (!draw_plots(settings.plot_script, settings.out, info.title, err)) return kExitBadInput;
  return report_failures(rows, err);
}

// Everything is checked before `out` is touched: one sweep, finished folders, no conflicting rows,
// no point missing.
int merge_sweeps(const std::vector<fs::path>& folders, const fs::path& out, const std::string& plot_script,
                 std::ostream& err) {
  Rows rows;
  SweepInfo first;
  try {
    for (std::size_t f = 0; f < folders.size(); ++f) {
      const SweepInfo info = SweepInfo::read(folders[f] / kInfo);
      if (f == 0) {
        first = info;
      } else if (info.fingerprint != first.fingerprint || info.points != first.points) {
        err << "corvane-sweep: error: merge: " << folders[f].string() << " holds another sweep than "
            << folders[0].string() << " (other points, base scenario or image)\n";
        return kExitBadInput;
      }
      if (fs::exists(folders[f] / kJournal) || !fs::exists(folders[f] / kResults)) {
        err << "corvane-sweep: error: merge: " << folders[f].string()
            << " has not finished (run it again with --resume)\n";
        return kExitBadInput;
      }
      for (auto& [point, row] : read_results(folders[f] / kResults)) {
        // Folders may overlap as long as the rows of a shared point are identical text.
        const auto [at, added] = rows.emplace(point, row);
        if (!added && at->second != row) {
          err << "corvane-sweep: error: merge: point " << point << " has other results in "
              << folders[f].string() << '\n';
          return kExitBadInput;
        }
      }
    }
    if (rows.size() != first.points) {
      std::string missing;
      std::size_t count = 0;
      for (std::size_t p = 0; p < first.points; ++p) {
        if (rows.count(p) != 0) continue;
        // Counts every missing point but names only the first ten. With 6 points and no rows for 4
        // and 5, the message says 2 of 6 and lists "4, 5".
        if (++count <= 10) missing += (missing.empty() ? "" : ", ") + std::to_string(p);
      }
      err << "corvane-sweep: error: merge: " << count << " of " << first.points
          << " points are in none of the folders (" << missing << (count > 10 ? ", ..." : "")
          << "): a shard is missing\n";
      return kExitBadInput;
    }
    fs::create_directories(out);
    SweepInfo merged = first;
    // The merged folder holds every point, so it is labelled as the only shard of its sweep.
    merged.shard = "1/1";
    merged.write(out / kInfo);
    write_results(out / kResults, rows);
    // A journal left in `out` by an earlier run would make the merged folder look unfinished.
    fs::remove(out / kJournal);
  } catch (const std::exception& error) {
    err << "corvane-sweep: error: merge: " << error.what() << '\n';
    return kExitBadInput;
  }
  if (!draw_plots(plot_script, out, first.title, err)) return kExitBadInput;
  return report_failures(rows, err);
}

}  // namespace corvane::sim::sweep
