#!/usr/bin/env bash
# Memory checks of a long Add Joint / Remove Joint session through the real commands and
# dialogs (tests/memory_session.cpp). Three checks, each printing its figures:
#   rss       the full session in a plain build: resident memory after the cycles and after
#             the chain within RSS_LIMIT percent (default 5) of what it was before them.
#   valgrind  memcheck on a shorter session (the GL driver runs some 20 times slower under
#             valgrind): no byte definitely lost in a block that armview's code allocated,
#             and no memory error whose innermost frame is armview's code.
#   lsan      the full session in an ASan+UBSan build: LeakSanitizer and UBSan find nothing
#             (only the library leaks of tests/sanitizers/lsan.supp are suppressed; its rules
#             name functions, and hold on Ubuntu 24.04 and 26.04, whose libraries keep frame
#             pointers: on Debian the libraries' leaks are reported).
# Usage: tests/memory_session.sh [rss] [valgrind] [lsan]     (default: all three)
# Environment: CYCLES (10000) and CHAIN (1000) for rss and lsan; VALGRIND_CYCLES (200) and
# VALGRIND_CHAIN (100); BUILD_DIR (build-memory) and SANITIZE_BUILD_DIR (build-memory-asan).
# Starts its own Xvfb when DISPLAY is not set. Exit status 0 when every check passed.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

checks=("$@")
[ ${#checks[@]} -eq 0 ] && checks=(rss valgrind lsan)
cycles=${CYCLES:-10000}
chain=${CHAIN:-1000}
rss_limit=${RSS_LIMIT:-5}
plain=$root/${BUILD_DIR:-build-memory}
sanitized=$root/${SANITIZE_BUILD_DIR:-build-memory-asan}

build_session() { # DIR [CMAKE OPTIONS...]
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target memory_session >/dev/null
}

trap stop_display_servers EXIT
trap 'exit 130' INT TERM
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  export DISPLAY=$xvfb_display
  echo "memory: started Xvfb on $DISPLAY"
fi
log_renderer

failed=0
for check in "${checks[@]}"; do
  case $check in
  rss)
    echo "== rss: $cycles cycles, chain of $chain, plain build"
    build_session "$plain"
    out=$(mktemp)
    "$plain/tests/memory_session" "$cycles" "$chain" | tee "$out" || failed=1
    # Growth in percent of the figures printed "(+x.y%)" after the cycles and the chain.
    for line in "after the cycles" "after the chain"; do
      growth=$(sed -n "s/.*$line .*(\([-+][0-9.]*\)%).*/\1/p" "$out")
      if [ -z "$growth" ] || awk -v g="$growth" -v l="$rss_limit" 'BEGIN { exit !(g > l) }'; then
        echo "rss: FAIL: VmRSS $line grew by ${growth:-?}% (limit $rss_limit%)"
        failed=1
      fi
    done
    rm -f "$out"
    ;;
  valgrind)
    if ! command -v valgrind >/dev/null; then
      echo "valgrind: FAIL: valgrind is not installed"
      failed=1
      continue
    fi
    vcycles=${VALGRIND_CYCLES:-200}
    vchain=${VALGRIND_CHAIN:-100}
    echo "== valgrind memcheck: $vcycles cycles, chain of $vchain, plain build"
    build_session "$plain"
    log=$plain/memory_session.valgrind.log
    valgrind --leak-check=full --show-leak-kinds=definite --num-callers=50 --fullpath-after= \
      --log-file="$log" "$plain/tests/memory_session" "$vcycles" "$vchain" || failed=1
    # A record belongs to armview when its innermost frame outside the allocator and the
    # C++ library headers lies in the repository's sources.
    awk -v root="$root/" '
      function flush() {
        if (kind == "leak") {
          total += bytes
          if (owner ~ "^" root) { ours += bytes; print "valgrind: armview leak:\n" text }
          else others[owner] += bytes
        } else if (kind == "error") {
          errors++
          if (owner ~ "^" root) { ourErrors++; print "valgrind: armview error:\n" text }
        }
        kind = ""; owner = ""; text = ""
      }
      { sub(/^==[0-9]+== ?/, "") }
      /^$/ { flush(); next }
      /are definitely lost in loss record/ {
        flush(); kind = "leak"; text = $0
        line = $0; gsub(/,/, "", line); split(line, w, " ")
        bytes = (w[2] ~ /^\(/) ? substr(w[2], 2) : w[1] # direct bytes of "N (D direct, ..."
        next
      }
      /^(Invalid|Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination|Argument .* fishy)/ {
        flush(); kind = "error"; text = $0; next
      }
      kind != "" && /^ +(at|by) 0x/ {
        text = text "\n" $0
        if (owner != "" || /vgpreload|\/usr\/include\/c\+\+\/|libstdc\+\+/) next
        if (match($0, /\([^()]*\)$/)) { # "(in /lib/x.so)" or "(/path/file.cpp:12)"
          owner = substr($0, RSTART + 1, RLENGTH - 2); sub(/^in /, "", owner); sub(/:[0-9]+$/, "", owner)
        }
      }
      END {
        flush()
        printf "valgrind: definitely lost %d bytes in all; %d bytes allocated by armview\n", total, ours
        for (o in others) printf "valgrind:   %8d bytes allocated in %s\n", others[o], o
        printf "valgrind: %d memory errors; %d with armview innermost\n", errors, ourErrors
        exit (ours > 0 || ourErrors > 0)
      }' "$log" || failed=1
    echo "valgrind: full log in $log"
    ;;
  lsan)
    echo "== LeakSanitizer and UBSan: $cycles cycles, chain of $chain, ASan+UBSan build"
    build_session "$sanitized" -DARMVIEW_SANITIZE=ON
    if ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
      LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$sanitized/tests/memory_session" "$cycles" "$chain"; then
      echo "lsan: no leak, no error"
    else
      echo "lsan: FAIL"
      failed=1
    fi
    ;;
  *)
    echo "unknown check: $check (rss, valgrind or lsan)" >&2
    exit 2
    ;;
  esac
done
exit $failed
