#!/usr/bin/env python3
"""Writes the compile commands clang-tidy reads: one entry per source file, as the host build compiles it.

The host build compiles each simulator library and test program as one unit (a unity build), so its
compile_commands.json names CMake's generated unity files, not the sources they include. Each of
those becomes one entry per included source, with the unity file's command. The precompiled-header
flags are dropped: those headers are GCC's, which clang cannot read (and without them a missing
include shows).

Usage: lint_compile_commands.py BUILD_DIR OUT_DIR
"""
import json
import re
import sys
from pathlib import Path

PCH_FLAGS = re.compile(r" -Winvalid-pch -include \S*/cmake_pch\.hxx")
UNITY_INCLUDE = re.compile(r'^#include "(.+)"$', re.MULTILINE)


def per_file(entry):
    command = PCH_FLAGS.sub("", entry["command"])
    unity = Path(entry["file"])
    if unity.parent.name != "Unity" or not unity.name.startswith("unity_"):
        return [dict(entry, command=command)]
    sources = UNITY_INCLUDE.findall(unity.read_text())
    return [dict(entry, command=command.replace(str(unity), source), file=source) for source in sources]


def main():
    build_dir, out_dir = Path(sys.argv[1]), Path(sys.argv[2])
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    out = [e for entry in entries for e in per_file(entry)]
    out_dir.mkdir(parents=True, exist_ok=True)
    (out_dir / "compile_commands.json").write_text(json.dumps(out, indent=1) + "\n")


if __name__ == "__main__":
    main()
