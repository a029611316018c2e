// corvane-fuzz [IMAGE] [--boots 1000] [--seed 1] [--jobs N] [--boot-time 1s] [--quiet-limit 600ms]
//              [--replay BOOT]
//
// Boots the firmware image again and again with SPI1's device replaced by a garbage chip (seeded
// MISO bytes, seeded IRQ toggles) and checks every boot (see fuzz_rig.hpp). The first violation is
// printed with its seed, its boot number and a command that replays exactly that boot with traces;
// a summary follows. --replay runs one boot with the console on stdout and traces on stderr.
// Exit codes: 0 no violation, 1 bad command line or image, 2 a violation.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "corvane/sim/duration.hpp"
#include "corvane/sim/fuzz/fuzz_run.hpp"
#include "version.hpp"

namespace {

namespace sim = corvane::sim;
namespace fuzz = corvane::sim::fuzz;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitViolation = 2;

int usage_error(const std::string& message) {
  std::cerr << "corvane-fuzz: error: " << message << '\n';
  return kExitUsage;
}

bool parse_time(const std::string& option, const std::string& text, sim::SimTime& out, std::string& error) {
  const auto value = sim::parse_duration(text);
  if (!value || *value == 0) {
    error = option + ": '" + text + "' is not a duration above zero (examples: 50ms, 1s)";
    return false;
  }
  out = *value;
  return true;
}

std::string shell_quote(const std::string& text) {
  if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:,") ==
      std::string::npos) {
    return text;
  }
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int run(int argc, char** argv) {
  fuzz::FuzzSettings settings;
  settings.image = CORVANE_DEFAULT_IMAGE;
  std::uint64_t boots = 1000;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::string boot_time_text = "1s", quiet_text = "600ms";
  std::optional<std::uint64_t> replay;

  CLI::App cli{
      "Boots the Corvane firmware image many times against a garbage radio chip and checks each boot."};
  cli.add_option("IMAGE", settings.image, "firmware image (ELF)")->capture_default_str();
  cli.add_option("--boots", boots, "number of boots")
      ->capture_default_str()
      ->check(CLI::Range(1ull, 1ull << 40));
  cli.add_option("--seed", settings.seed,
                 "seed of the run; a boot's seed derives from it and the boot number")
      ->capture_default_str();
  cli.add_option("--jobs", jobs, "worker threads, each with its own machine")
      ->capture_default_str()
      ->check(CLI::Range(1u, 256u));
  cli.add_option("--boot-time", boot_time_text, "simulated time of each boot")->capture_default_str();
  cli.add_option("--quiet-limit", quiet_text,
                 "a hang: no console or SPI byte for longer (the firmware's longest wait is 500 ms)")
      ->capture_default_str();
  cli.add_option("--replay", replay, "run only this boot, with its console on stdout and traces on stderr")
      ->type_name("BOOT");
  bool show_version = false;
  cli.add_flag("--version", show_version,
               "print the version and the git revision it was built from, and exit");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return cli.exit(help);
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }
  if (show_version) {
    std::cout << "corvane-fuzz " << corvane::app::version() << " (git " << corvane::app::revision() << ")\n";
    return 0;
  }
  std::string error;
  if (!parse_time("--boot-time", boot_time_text, settings.boot_time, error) ||
      !parse_time("--quiet-limit", quiet_text, settings.quiet_limit, error)) {
    return usage_error(error);
  }

  std::string replay_command = shell_quote(argv[0]) + " " + shell_quote(settings.image) + " --seed " +
                               std::to_string(settings.seed) + " --boot-time " + shell_quote(boot_time_text) +
                               " --quiet-limit " + shell_quote(quiet_text) + " --replay ";

  if (replay) {
    fuzz::FuzzRig rig(settings, &std::cerr, &std::cout,
                      {sim::TraceCategory::spi, sim::TraceCategory::irq, sim::TraceCategory::pins});
    const fuzz::BootResult result = rig.run_boot(*replay);
    std::cout.flush();
    std::cerr << "boot " << *replay << " (seed " << settings.seed << "): SPI bytes " << result.spi_bytes
              << ", console lines checked " << result.lines_checked << ", deepest stack "
              << result.stack_bytes
              << " bytes: " << (result.violation ? *result.violation : std::string("no violation")) << '\n';
    return result.violation ? kExitViolation : kExitOk;
  }

  const fuzz::RunSummary summary = fuzz::run_fuzz(settings, boots, jobs);
  if (summary.first_violation) {
    const fuzz::BootResult& bad = *summary.first_violation;
    std::printf("violation in boot %llu (seed %llu): %s\nreplay: %s%llu\n",
                static_cast<unsigned long long>(bad.boot), static_cast<unsigned long long>(settings.seed),
                bad.violation->c_str(), replay_command.c_str(), static_cast<unsigned long long>(bad.boot));
  }
  const double minutes = summary.wall_seconds / 60.0;
  std::printf(
      "boots %llu, SPI bytes %llu, console lines checked %llu, deepest stack %u bytes, violations %llu, "
      "%.0f boots/min (%u workers, %.1f s)\n",
      static_cast<unsigned long long>(summary.boots), static_cast<unsigned long long>(summary.spi_bytes),
      static_cast<unsigned long long>(summary.lines_checked), summary.deepest_stack,
      static_cast<unsigned long long>(summary.violations),
      minutes > 0 ? static_cast<double>(summary.boots) / minutes : 0.0, summary.workers,
      summary.wall_seconds);
  return summary.violations > 0 ? kExitViolation : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const corvane::sim::ImageError& error) {
    std::cerr << "corvane-fuzz: error: " << error.what() << '\n';
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "corvane-fuzz: error: " << error.what() << '\n';
    return kExitUsage;
  }
}
