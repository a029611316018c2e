#!/usr/bin/env bash
# Format and static checks over the project's own sources: clang-format (no changes wanted),
# cppcheck, and clang-tidy with the checks in .clang-tidy. clang-tidy reads build/host's
# compile_commands.json, so build the host preset first (tools/build.sh).
#
# clang-tidy takes many seconds per file: the files go in parallel, one per core (LINT_JOBS=N
# sets another number), and each prints one progress line when done, with its findings if it has
# any. The tools can be replaced through CLANG_FORMAT, CPPCHECK and CLANG_TIDY.
# Exit 0 clean, 1 a check found something.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh lint

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
CPPCHECK=${CPPCHECK:-cppcheck}
CLANG_TIDY=${CLANG_TIDY:-clang-tidy}
jobs=${LINT_JOBS:-$(nproc)}

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h')
echo "lint: clang-format, ${#sources[@]} files" >&2
"$CLANG_FORMAT" --dry-run -Werror "${sources[@]}"

echo "lint: cppcheck" >&2
"$CPPCHECK" --quiet --error-exitcode=1 --enable=warning,performance,portability \
  --inline-suppr --suppress=missingIncludeSystem --std=c++20 \
  -I Core/Inc -I Drivers/Inc -I simulator/include \
  Core Drivers simulator

# The product's translation units as the host build compiles them (the firmware units are compiled
# there too, for their tests).
[[ -f build/host/compile_commands.json ]] || { echo "lint: build the host preset first (tools/build.sh)" >&2; exit 1; }
progress=$(mktemp -d)
trap 'rm -rf "$progress"' EXIT
# One compile command per source file, as the host build compiles it (see the script).
tools/lint_compile_commands.py build/host "$progress/commands"
mapfile -t units < <(git ls-files 'Core/*.cpp' 'Drivers/*.cpp' 'simulator/*.cpp' 'benchmarks/*.cpp' | while read -r f; do
  if grep -q "\"file\": \"$PWD/$f\"" "$progress/commands/compile_commands.json"; then echo "$f"; fi
done)
echo "lint: clang-tidy, ${#units[@]} files, $jobs at a time" >&2

: >"$progress/done"
# One file: its findings (clang-tidy's stdout and stderr) are printed only when it fails, after
# the progress line "lint: clang-tidy [done/total] FILE: ok|FAILED".
tidy_one() {
  local file=$1 output status=0 count
  output=$("$CLANG_TIDY" -p "$progress/commands" --quiet --warnings-as-errors='*' "$file" 2>&1) || status=$?
  count=$(flock "$progress/done" sh -c 'echo x >>"$1"; wc -l <"$1"' _ "$progress/done")
  if ((status == 0)); then
    printf 'lint: clang-tidy [%d/%d] %s: ok\n' "$count" "$total" "$file" >&2
  else
    printf 'lint: clang-tidy [%d/%d] %s: FAILED\n%s\n' "$count" "$total" "$file" "$output" >&2
    return 1
  fi
}
export -f tidy_one
export CLANG_TIDY progress
export total=${#units[@]}
if ((total > 0)) && ! printf '%s\0' "${units[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'tidy_one "$1"' _; then
  echo "lint: clang-tidy found problems (above)" >&2
  exit 1
fi
echo "lint: clean"
