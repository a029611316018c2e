#!/usr/bin/env bash
# Format and static checks: clang-format (no changes wanted) and cppcheck over the project's own
# sources. Run after a build of the host preset so that compile_commands.json exists.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"

cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability \
  --inline-suppr --suppress=missingIncludeSystem --std=c++20 \
  -I Core/Inc -I Drivers/Inc -I simulator/include \
  Core Drivers simulator
