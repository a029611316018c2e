#include "version.hpp"

#include "corvane_revision.hpp"  // generated at build time by cmake/revision.cmake

namespace corvane::app {

std::string_view version() { return CORVANE_VERSION; }
std::string_view revision() { return CORVANE_REVISION; }

}  // namespace corvane::app
