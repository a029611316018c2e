#!/usr/bin/env bash
# Format and static checks over the project's own sources: clang-format (no changes wanted),
# cppcheck, and clang-tidy with the checks in .clang-tidy. clang-tidy reads build/host's
# compile_commands.json, so build the host preset first (tools/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh lint

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"

cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability \
  --inline-suppr --suppress=missingIncludeSystem --std=c++20 \
  -I Core/Inc -I Drivers/Inc -I simulator/include \
  Core Drivers simulator

# The product's translation units as the host build compiles them (the firmware units are compiled
# there too, for their tests).
git ls-files 'Core/*.cpp' 'Drivers/*.cpp' 'simulator/*.cpp' 'benchmarks/*.cpp' | while read -r f; do
  if grep -q "\"file\": \"$PWD/$f\"" build/host/compile_commands.json; then echo "$f"; fi
done | xargs -n 8 -P 2 clang-tidy -p build/host --quiet --warnings-as-errors='*' 2>/dev/null
echo "lint: clean"
