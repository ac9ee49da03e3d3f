#!/usr/bin/env python3
"""Runs armview's benchmarks side by side and prints one Markdown table.

Called by bench/run.sh, which builds in Release and starts the X servers:
    bench.py BUILD_DIR
Environment: BENCH_DISPLAY (plain Xvfb), BENCH_WM_DISPLAY (Xvfb with openbox running),
BENCH_REPS (repetitions; every figure is the median of them).

Frames are timed from outside the unchanged program: bench/swaplog.cpp is preloaded and
records the time of each buffer swap in a file that this script maps.
"""

import json
import mmap
import os
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1]
ARMVIEW = os.path.join(BUILD, "armview")
BENCH = os.path.join(BUILD, "bench")
SWAPLOG = os.path.join(BENCH, "libswaplog.so")
DISPLAY = os.environ.get("BENCH_DISPLAY", ":65")
WM_DISPLAY = os.environ.get("BENCH_WM_DISPLAY", ":67")
REPS = int(os.environ.get("BENCH_REPS", "5"))
IDLE_REPS = min(REPS, 3)  # each takes 5 s
IDLE_SECONDS = 5
EASING_DRAWS = 6480  # "Angle Y" from 0 to 360 at 1/18 degree a draw
SKIP = 10  # first frames of a run left out of its rate: shader compilation, start-up
CHAIN_LENGTHS = (3, 100, 1000)


class SwapLog:
    """The file that the preloaded probe fills: a count, then each swap's time in ns."""

    SIZE = 8 + 8 * (1 << 20)

    def __init__(self):
        fd, self.path = tempfile.mkstemp(prefix="armview-swaps-")
        os.ftruncate(fd, self.SIZE)
        self.map = mmap.mmap(fd, self.SIZE)
        os.close(fd)

    def count(self):
        return struct.unpack_from("<Q", self.map, 0)[0]

    def time(self, i):
        return struct.unpack_from("<q", self.map, 8 + 8 * i)[0]

    def rate(self, first, end):
        """Frames per second from swap `first` to swap `end - 1`, the first SKIP left out."""
        first += SKIP
        return (end - 1 - first) / ((self.time(end - 1) - self.time(first)) / 1e9)

    def close(self):
        self.map.close()
        os.unlink(self.path)


def launch(command, display, log):
    """Starts a GL program with the probe; returns it and the CLOCK_MONOTONIC ns of start."""
    env = dict(os.environ, DISPLAY=display, LD_PRELOAD=SWAPLOG, ARMVIEW_SWAP_LOG=log.path)
    started = time.monotonic_ns()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    return process, started


def reap(process):
    """Waits for the process to end; returns its peak resident memory in MiB."""
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = status
    return usage.ru_maxrss / 1024


def stop(process):
    process.send_signal(signal.SIGTERM)
    return reap(process)


def wait_for(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"bench: timed out waiting for {what}")
        time.sleep(0.002)


def wait_quiet(log, quiet=0.5):
    """Waits until no frame has been drawn for `quiet` seconds; returns the swap count."""
    last, since = log.count(), time.monotonic()
    while time.monotonic() - since < quiet:
        time.sleep(0.01)
        if log.count() != last:
            last, since = log.count(), time.monotonic()
    return last


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                          check=True, capture_output=True, text=True).stdout.split()


def main_window(display):
    return xdotool(display, "search", "--sync", "--onlyvisible", "--classname", "armview")[0]


def drag_angle_y(display, window, to_max):
    """Drags the "Angle Y" slider (cell 0 at 60,60, 37 x 120) past one of its ends."""
    x = str(60 + 37 // 2)
    # One step per call, a moment apart: chained in one call, the drag was lost.
    for step in (("mousemove", "--window", window, x, "120"), ("mousedown", "1"),
                 ("mousemove", "--window", window, x, "400" if to_max else "-300"),
                 ("mouseup", "1")):
        xdotool(display, *step)
        time.sleep(0.05)


def ease(log, display, window, to_max):
    """One easing of "Angle Y" from end to end; returns its frame rate and its draws."""
    first = log.count()
    drag_angle_y(display, window, to_max)
    wait_for(lambda: log.count() > first, "the easing to start")
    end = wait_quiet(log)
    return log.rate(first, end), end - first


def cpu_ns(pid):
    """CPU time of every thread of the process (the renderer's too), in ns."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def cpu_percent(pid, seconds):
    before = cpu_ns(pid)
    time.sleep(seconds)
    return (cpu_ns(pid) - before) / (seconds * 1e9) * 100


def bare_gl(mode):
    """Frame rate of a bare GL window, and its peak resident memory."""
    log = SwapLog()
    process, _ = launch([os.path.join(BENCH, "bare_gl"), mode, str(EASING_DRAWS)], DISPLAY, log)
    rss = reap(process)
    rate = log.rate(0, log.count())
    log.close()
    return rate, rss


def start_armview(display):
    """The program on `display`, once its first frames are drawn and it has gone quiet."""
    log = SwapLog()
    program, _ = launch([ARMVIEW], display, log)
    wait_for(lambda: log.count() > 0, "armview's first frame")
    window = main_window(display)
    wait_quiet(log)
    return program, log, window


def easing_rates():
    """The program's easing against both bare references, repetition by repetition."""
    program, log, window = start_armview(DISPLAY)
    rows = []
    for rep in range(REPS):
        rate, draws = ease(log, DISPLAY, window, to_max=rep % 2 == 0)
        arm, arm_rss = bare_gl("arm")
        empty, _ = bare_gl("empty")
        rows.append((rate, arm, empty, draws, arm_rss))
    before = log.count()
    rest = [cpu_percent(program.pid, IDLE_SECONDS) for _ in range(IDLE_REPS)]
    drawn_at_rest = log.count() - before
    stop(program)
    log.close()
    return rows, rest, drawn_at_rest


def iconified_idle():
    """CPU while iconified under the window manager with an easing pending."""
    program, log, window = start_armview(WM_DISPLAY)
    rows = []
    for rep in range(IDLE_REPS):
        first = log.count()
        drag_angle_y(WM_DISPLAY, window, to_max=rep % 2 == 0)
        xdotool(WM_DISPLAY, "windowminimize", "--sync", window)
        time.sleep(0.2)
        iconified = log.count()
        percent = cpu_percent(program.pid, IDLE_SECONDS)
        drawn_iconified = log.count() - iconified
        xdotool(WM_DISPLAY, "windowmap", "--sync", window)
        rows.append((percent, drawn_iconified, wait_quiet(log) - first))
    stop(program)
    log.close()
    return rows


def start_up(command):
    """Milliseconds from process start to the first frame, and peak resident memory."""
    log = SwapLog()
    process, started = launch(command, DISPLAY, log)
    wait_for(lambda: log.count() > 0, f"the first frame of {command[0]}")
    milliseconds = (log.time(0) - started) / 1e6
    time.sleep(0.5)
    rss = stop(process)
    log.close()
    return milliseconds, rss


def chain_scaling(lengths=CHAIN_LENGTHS, link=0):
    output = subprocess.run(
        [os.path.join(BENCH, "bench_draw"), str(REPS), *map(str, lengths)],
        env=dict(os.environ, DISPLAY=DISPLAY, BENCH_LINK=str(link)), check=True,
        capture_output=True, text=True).stdout
    figures = {}
    for line in output.splitlines():
        kind, joints, value = line.split()
        figures[kind, int(joints)] = float(value)
    return figures


def model():
    # Google Benchmark reports a median only for two repetitions or more.
    output = subprocess.run(
        [os.path.join(BENCH, "bench_model"), f"--benchmark_repetitions={max(REPS, 2)}",
         "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2",
         "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    return {b["run_name"]: b["cpu_time"] for b in json.loads(output)["benchmarks"]
            if b.get("aggregate_name") == "median"}


def median(values):
    return statistics.median(values)


def main():
    easings, rest, drawn_at_rest = easing_rates()
    program, arm, empty, draws, arm_rss = (median(column) for column in zip(*easings))
    ratio, spread = {}, {}
    for name, i, j in (("program/arm", 0, 1), ("program/empty", 0, 2), ("arm/empty", 1, 2)):
        ratios = [e[i] / e[j] for e in easings]  # pairs measured next to each other
        ratio[name], spread[name] = median(ratios), f"{min(ratios):.2f} to {max(ratios):.2f}"
    iconified = iconified_idle()
    own_starts, empty_starts = zip(*[(start_up([ARMVIEW]),
                                      start_up([os.path.join(BENCH, "empty_fltk")]))
                                     for _ in range(REPS)])
    own_start, own_rss = (median(column) for column in zip(*own_starts))
    empty_start, empty_rss = (median(column) for column in zip(*empty_starts))
    scaling = chain_scaling()
    reaching = chain_scaling((1000,), link=1)["frame", 1000]
    calls = model()

    def per_call(name, cases):
        return " / ".join(f"{calls[f'{name}/easing:{case}']:.2f}" for case in cases) + " ns"

    table = [
        ("Measure", "armview", "Reference", "Ratio / target"),
        ("---", "---:", "---", "---"),
        (f'Easing "Angle Y" 0 to 360 ({draws:.0f} draws)', f"{program:.0f} frames/s",
         f"(a) bare GL window, same drawing: {arm:.0f} frames/s",
         f"armview / (a) = {ratio['program/arm']:.2f} (runs: {spread['program/arm']}; "
         "target >= 0.9)"),
        ("", "", f"(b) bare GL window, clear + swap: {empty:.0f} frames/s",
         f"armview / (b) = {ratio['program/empty']:.2f}; (a) / (b) = {ratio['arm/empty']:.2f}"),
    ]
    for joints in CHAIN_LENGTHS:
        frame = scaling["frame", joints]
        table.append((f"Frame (a loop pass that draws), {joints} joints",
                      f"{frame:.2f} ms ({1000 / frame:.0f} frames/s)", "",
                      "target >= 30 frames/s" if joints == 1000 else ""))
    table.append(("Frame, 1000 joints with links of length 1 (most of the arm out of view)",
                  f"{reaching:.2f} ms ({1000 / reaching:.0f} frames/s)", "",
                  "target >= 30 frames/s"))
    table += [
        ("Loop pass at rest, " + " / ".join(map(str, CHAIN_LENGTHS)) + " joints",
         " / ".join(f"{scaling['rest', j]:.1f}" for j in CHAIN_LENGTHS) + " µs", "", ""),
        ("`closer`, easing angle Y / angle Z / length / at rest", per_call("closer", range(4)),
         "", ""),
        ("`upToDate`, easing angle Y / length / at rest", per_call("upToDate", (0, 2, 3)), "",
         ""),
        ("Start-up to first frame", f"{own_start:.0f} ms",
         f"empty FLTK GL window: {empty_start:.0f} ms", f"{own_start / empty_start:.2f}"),
        ("Peak resident memory", f"{own_rss:.1f} MiB",
         f"empty FLTK GL window: {empty_rss:.1f} MiB", f"{own_rss / empty_rss:.2f}"),
        ("", "", f"(a) bare GL window, same drawing: {arm_rss:.1f} MiB",
         f"{own_rss / arm_rss:.2f}"),
        (f"CPU at rest, {IDLE_SECONDS} s", f"{median(rest):.2f} % of a core",
         f"frames drawn: {drawn_at_rest}", "target <= 0.5 %"),
        (f"CPU iconified, easing pending, {IDLE_SECONDS} s",
         f"{median(i[0] for i in iconified):.2f} % of a core",
         f"frames drawn iconified: {max(i[1] for i in iconified)}; restored, the easing "
         f"ends after {median(i[2] for i in iconified):.0f} draws", "target <= 0.5 %"),
    ]

    print(f"Medians of {REPS} repetitions ({IDLE_REPS} for CPU), measured side by side "
          "in one run.")
    print()
    for row in table:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
