#!/usr/bin/env bash
# Builds the number reader's fuzz target with clang (libFuzzer, ASan, UBSan) and runs it
# for a bounded time: tests/fuzz.sh [SECONDS]
# (default 60). FUZZ_DIR picks the build folder (default build-fuzz/). New inputs found go
# there, never into the seed corpus; a failing input is saved there as crash-* and the exit
# status is non-zero.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
out=$(cd "$root" && mkdir -p "${FUZZ_DIR:-build-fuzz}" && cd "${FUZZ_DIR:-build-fuzz}" && pwd)
# The newest clang installed (scripts/setup.sh installs the release's own).
cxx=${FUZZ_CXX:-$(compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -V | tail -n 1)}
cxx=${cxx:-clang++}

# The reader stands apart from the toolkit: only it and the target are built, both
# instrumented.
"$cxx" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -o "$out/fuzz_number" "$root/tests/fuzz_number.cpp" "$root/src/number.cpp"

mkdir -p "$out/corpus"
cd "$out"
./fuzz_number -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/" \
  -dict="$root/tests/fuzz_number.dict" "$out/corpus" "$root/tests/fuzz_corpus"
