#!/usr/bin/env bash
# Builds everything and runs every test: the plain host build, then the same suite under
# AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/build.sh host
ctest --preset host
tools/build.sh host-asan
ctest --preset host-asan
