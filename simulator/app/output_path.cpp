#include "output_path.hpp"

#include <filesystem>

namespace corvane::app {

bool output_path_allowed(const std::string& output, const std::vector<std::string>& inputs,
                         std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(output, ec)) {
    error = output + " is a directory";
    return false;
  }
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    // Same file by identity where both exist (links, other spellings), else by normalised path.
    const bool same = fs::exists(output, ec) && fs::exists(input, ec)
                          ? fs::equivalent(output, input, ec)
                          : fs::weakly_canonical(output, ec) == fs::weakly_canonical(input, ec);
    if (same) {
      error = output + " is an input of this run (" + input + "); it is not overwritten";
      return false;
    }
  }
  return true;
}

}  // namespace corvane::app
