// Files the simulator writes (--report, --trace-file) go only where the user asked, and never over
// one of the run's inputs (the image, the scenario): a slip such as `--report corvane.elf` is
// refused before anything is written.
#pragma once

#include <string>
#include <vector>

namespace corvane::app {

// False, with `error` saying why, when `output` names the same file as one of `inputs` (empty
// entries are ignored) or is a directory.
bool output_path_allowed(const std::string& output, const std::vector<std::string>& inputs,
                         std::string& error);

}  // namespace corvane::app
