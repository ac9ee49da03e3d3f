"""The benchmarks' configuration, read once, from bench.py's command line and the
environment: the build, the X servers, the repetitions, and the sizes and counts that every
measurement shares."""

import os
import sys

BUILD = sys.argv[1]
ARMVIEW = os.path.join(BUILD, "armview")
BENCH = os.path.join(BUILD, "bench")
SWAPLOG = os.path.join(BENCH, "libswaplog.so")
# The X servers are started by the scripts (bench/run.sh and the ones it calls), which pick
# their display numbers.
DISPLAY = os.environ["BENCH_DISPLAY"]
WM_DISPLAY = os.environ.get("BENCH_WM_DISPLAY")
REPS = int(os.environ.get("BENCH_REPS", "5"))
MODE = sys.argv[2] if len(sys.argv) > 2 else "x11"
WAYLAND = MODE == "wayland"
WINE = MODE == "wine"
EXE = sys.argv[3] if WINE else None
WINE_DISPLAY = os.environ.get("BENCH_WINE_DISPLAY")
WINE_PREFIX = os.environ.get("BENCH_WINE_PREFIX")
WINE_WM_PREFIX = os.environ.get("BENCH_WINE_WM_PREFIX")
X11_DISPLAY = os.environ.get("BENCH_X11_DISPLAY")  # beside the compositor: plain Xvfb
IDLE_REPS = min(REPS, 3)  # each takes 5 s
IDLE_SECONDS = 5
DISP_BOX = 452  # the view's side at a scale of 1
EASING_DRAWS = 6480  # "Angle Y" from 0 to 360 at 1/18 degree a draw
SKIP = 10  # first frames of a run left out of its rate: shader compilation, start-up
CHAIN_LENGTHS = (3, 100, 1000)
CHAINS = [(joints, 0) for joints in CHAIN_LENGTHS] + [(1000, 1)]  # (joints, added link length)
CHAIN_WARM_UP = 3  # frames bench_draw draws before it times a chain


def fltk_version():
    """The toolkit armview is built with, as "1.3" or "1.4", as the build found it."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("ARMVIEW_FLTK_VERSION:INTERNAL="):
                return ".".join(line.split("=", 1)[1].strip().split(".")[:2])
    raise SystemExit("bench: no FLTK version in the build's CMakeCache.txt")
