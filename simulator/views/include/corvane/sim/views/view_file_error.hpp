// A view file (capture, timeline) that cannot be opened or written.
#pragma once

#include <stdexcept>

namespace corvane::sim::views {

class ViewFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::sim::views
