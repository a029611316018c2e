// Opening a file the user named as input (an image, a scenario): only a regular file is read, never
// a FIFO, a device or a directory (those block, never end, or read as empty), and never more than
// a size limit, so that no input can make the simulator hang or exhaust memory.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane::sim {

class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A descriptor on `path` (open for reading, close-on-exec) after checking that it is a regular file
// of at most `max_bytes`. Throws InputFileError with the reason: "cannot open: No such file or
// directory", "not a regular file (a FIFO)", "too large: 2 GiB, the limit is 64 MiB".
int open_input_file(const std::string& path, std::uint64_t max_bytes);

// The whole file as text, with the same checks.
std::string read_input_file(const std::string& path, std::uint64_t max_bytes);

}  // namespace corvane::sim
