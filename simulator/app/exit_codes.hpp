// corvane-sim's exit codes, as its help and the README list them.
#pragma once

namespace corvane::app {

inline constexpr int kExitOk = 0;        // the run ended as asked
inline constexpr int kExitUsage = 1;     // bad command line, image, scenario or output file
inline constexpr int kExitFault = 2;     // the firmware faulted
inline constexpr int kExitTimeout = 3;   // an expectation not held in time
inline constexpr int kExitFailText = 4;  // the console showed a fail text
inline constexpr int kExitStuck = 5;     // the firmware polled a status nothing could change

// A run ended by a signal exits as shells report a process the signal killed: 128 + its number
// (130 after Ctrl-C, 143 after SIGTERM), so that no interrupted run reads as a pass.
constexpr int exit_code_for_signal(int signal) { return 128 + signal; }

}  // namespace corvane::app
