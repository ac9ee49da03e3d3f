#!/usr/bin/env python3
"""Runs armview's benchmarks side by side and prints one Markdown table.

Called by bench/run.sh, which builds in Release and starts the servers:
    bench.py BUILD_DIR            on X11: BENCH_DISPLAY (plain Xvfb), BENCH_WM_DISPLAY (Xvfb
                                  with openbox running)
    bench.py BUILD_DIR wayland    under a Wayland compositor (bench/wayland.sh starts weston
                                  nested in the Xvfb BENCH_DISPLAY, socket WAYLAND_DISPLAY)
    bench.py BUILD_DIR wine EXE   the Windows build EXE under Wine (bench/wine.sh): on the
                                  Xvfb BENCH_WINE_DISPLAY in the prefix BENCH_WINE_PREFIX,
                                  paired with the native build on BENCH_DISPLAY; then
                                  minimised on BENCH_WM_DISPLAY in BENCH_WINE_WM_PREFIX
BENCH_REPS: repetitions; every figure is the median of them.

Frames are timed from outside the unchanged program: bench/swaplog.cpp is preloaded (into
Wine's loader too) and records the time of each draw and buffer swap in a file that this
script maps.
"""

import json
import math
import mmap
import os
import re
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

BUILD = sys.argv[1]
ARMVIEW = os.path.join(BUILD, "armview")
BENCH = os.path.join(BUILD, "bench")
SWAPLOG = os.path.join(BENCH, "libswaplog.so")
DISPLAY = os.environ.get("BENCH_DISPLAY", ":65")
WM_DISPLAY = os.environ.get("BENCH_WM_DISPLAY", ":67")
REPS = int(os.environ.get("BENCH_REPS", "5"))
MODE = sys.argv[2] if len(sys.argv) > 2 else "x11"
WAYLAND = MODE == "wayland"
WINE = MODE == "wine"
EXE = sys.argv[3] if WINE else None
WINE_DISPLAY = os.environ.get("BENCH_WINE_DISPLAY", ":70")
WINE_PREFIX = os.environ.get("BENCH_WINE_PREFIX")
WINE_WM_PREFIX = os.environ.get("BENCH_WINE_WM_PREFIX")
X11_DISPLAY = os.environ.get("BENCH_X11_DISPLAY", ":68")  # beside the compositor: plain Xvfb
IDLE_REPS = min(REPS, 3)  # each takes 5 s
IDLE_SECONDS = 5
DISP_BOX = 452  # the view's side at a scale of 1
EASING_DRAWS = 6480  # "Angle Y" from 0 to 360 at 1/18 degree a draw
SKIP = 10  # first frames of a run left out of its rate: shader compilation, start-up
CHAIN_LENGTHS = (3, 100, 1000)
CHAINS = [(joints, 0) for joints in CHAIN_LENGTHS] + [(1000, 1)]  # (joints, added link length)
CHAIN_WARM_UP = 3  # frames bench_draw draws before it times a chain


class SwapLog:
    """The file that the preloaded probe fills (bench/swaplog.cpp): the count of draws that
    the next draw replaced before any swap, then the swaps (a count, then each one's time in
    ns), then the draws (glClear calls) in the same form."""

    CAPACITY = 1 << 20
    SWAPS = 8
    DRAWS = SWAPS + 8 + 8 * CAPACITY
    SIZE = DRAWS + 8 + 8 * CAPACITY

    def __init__(self):
        fd, self.path = tempfile.mkstemp(prefix="armview-swaps-")
        os.ftruncate(fd, self.SIZE)
        self.map = mmap.mmap(fd, self.SIZE)
        os.close(fd)

    def count(self):
        """Frames handed to the X server or the compositor."""
        return struct.unpack_from("<Q", self.map, self.SWAPS)[0]

    def time(self, i):
        return struct.unpack_from("<q", self.map, self.SWAPS + 8 + 8 * i)[0]

    def draws(self):
        return struct.unpack_from("<Q", self.map, self.DRAWS)[0]

    def draw_time(self, i):
        return struct.unpack_from("<q", self.map, self.DRAWS + 8 + 8 * i)[0]

    def unshown(self):
        return struct.unpack_from("<Q", self.map, 0)[0]

    def activity(self):
        return self.count() + self.draws()

    def rate(self, first, end, skip=SKIP):
        """Frames per second from swap `first` to swap `end - 1`, the first `skip` left out."""
        first += skip
        return (end - 1 - first) / ((self.time(end - 1) - self.time(first)) / 1e9)

    def draw_rate(self, first, end):
        """Draws per second from draw `first` to draw `end - 1`."""
        return (end - 1 - first) / ((self.draw_time(end - 1) - self.draw_time(first)) / 1e9)

    def close(self):
        self.map.close()
        os.unlink(self.path)


def launch(command, display, log, wayland=WAYLAND, **env_vars):
    """Starts a GL program with the probe; returns it and the CLOCK_MONOTONIC ns of start.
    On Wayland the program gets no DISPLAY, as in a session without Xwayland."""
    env = dict(os.environ, LD_PRELOAD=SWAPLOG, ARMVIEW_SWAP_LOG=log.path, **env_vars)
    if wayland:
        env.pop("DISPLAY", None)
    else:
        env["DISPLAY"] = display
        env.pop("WAYLAND_DISPLAY", None)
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
    """Waits until nothing has been drawn or swapped for `quiet` seconds; returns the swap
    count."""
    last, since = log.activity(), time.monotonic()
    while time.monotonic() - since < quiet:
        time.sleep(0.01)
        if log.activity() != last:
            last, since = log.activity(), time.monotonic()
    return log.count()


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                          check=True, capture_output=True, text=True).stdout.split()


def main_window(display):
    return xdotool(display, "search", "--sync", "--onlyvisible", "--classname", "armview")[0]


def drag_angle_y(display, window, to_max, scale=1, origin=(0, 0)):
    """Drags the "Angle Y" slider (cell 0 at 60,60, 37 x 120) past one of its ends.
    `origin` is where the program's window lies in `window` (under a compositor). Returns the
    CLOCK_MONOTONIC ns just before the button went down (the press moves the slider)."""
    x = str(origin[0] + scale * (60 + 37 // 2))
    pressed = None
    # One step per call, a moment apart: chained in one call, the drag was lost.
    for step in (("mousemove", "--window", window, x, str(origin[1] + scale * 120)),
                 ("mousedown", "1"),
                 ("mousemove", "--window", window, x,
                  str(origin[1] + scale * (400 if to_max else -300))),
                 ("mouseup", "1")):
        if step[0] == "mousedown":
            pressed = time.monotonic_ns()
        xdotool(display, *step)
        time.sleep(0.05)
    return pressed


class Easing:
    """One easing of "Angle Y" from end to end, driven by a real drag, as the probe saw it.
    Draws are the program's glClear calls; frames shown are its buffer swaps (handed to the X
    server or the compositor); a draw that the next draw replaced before a swap was never
    shown, nor was the last one if no swap followed it."""

    def __init__(self, log, pid, display, window, to_max, scale=1, origin=(0, 0)):
        draws, swaps, unshown, cpu = log.draws(), log.count(), log.unshown(), cpu_ns(pid)
        faults = minor_faults(pid)
        pressed = drag_angle_y(display, window, to_max, scale, origin)
        wait_for(lambda: log.draws() > draws, "the easing to start")
        # Only whole easings are published: one that stalls for longer than the quiet spell
        # would otherwise pass for a short, fast one. No table is printed when one falls short.
        wait_for(lambda: log.draws() - draws >= EASING_DRAWS,
                 f"the easing's {EASING_DRAWS} draws", timeout=600)
        wait_quiet(log)
        self.cpu_s = (cpu_ns(pid) - cpu) / 1e9
        self.faults = minor_faults(pid) - faults
        end_draws, end_swaps = log.draws(), log.count()
        self.draws, self.shown = end_draws - draws, end_swaps - swaps
        self.unshown = log.unshown() - unshown
        self.draw_rate = log.draw_rate(draws, end_draws) if self.draws > 1 else 0
        self.shown_rate = log.rate(swaps, end_swaps, skip=0) if self.shown > 1 else 0
        last_draw = log.draw_time(end_draws - 1) if self.draws else None
        last_swap = log.time(end_swaps - 1) if self.shown else None
        self.last_unshown = last_draw is not None and (last_swap is None or
                                                       last_draw > last_swap)
        # The press starts the easing; the last frame shown ends it for the eye.
        self.wall_s = (last_swap - pressed) / 1e9 if last_swap else None
        self.cpu_per_draw_ms = self.cpu_s / self.draws * 1e3 if self.draws else None

    def never_shown(self):
        last = " and the last one" if self.last_unshown else ""
        return f"{self.unshown}{last}"


def cpu_ns(pid):
    """CPU time of every thread of the process (the renderer's too), in ns."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def minor_faults(pid):
    """Minor page faults of the whole process so far."""
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[7])


def cpu_percents(pids, seconds):
    """The CPU each of `pids` takes over the same `seconds`, in % of a core."""
    before = [cpu_ns(pid) for pid in pids]
    time.sleep(seconds)
    return [(cpu_ns(pid) - b) / (seconds * 1e9) * 100 for pid, b in zip(pids, before)]


def cpu_percent(pid, seconds):
    return cpu_percents([pid], seconds)[0]


def bare_gl(mode, frames=EASING_DRAWS, *args, skip=SKIP):
    """Frame rate of a bare GL window, and its peak resident memory."""
    log = SwapLog()
    process, _ = launch([os.path.join(BENCH, "bare_gl"), mode, str(frames), *map(str, args)],
                        DISPLAY, log)
    rss = reap(process)
    rate = log.rate(0, log.count(), skip)
    log.close()
    return rate, rss


def start_armview(display, wayland=WAYLAND, command=(ARMVIEW,), **env_vars):
    """The program on `display`, once its first frames are drawn and it has gone quiet."""
    log = SwapLog()
    program, _ = launch(list(command), display, log, wayland, **env_vars)
    wait_for(lambda: log.count() > 0, "armview's first frame", timeout=60)
    window = main_window(display)
    wait_quiet(log)
    return program, log, window


def fltk_version():
    """The toolkit armview is linked with, as "1.3" or "1.4"."""
    libraries = subprocess.run(["ldd", ARMVIEW], check=True, capture_output=True,
                               text=True).stdout
    return "1.4" if "libfltk.so.1.4" in libraries else "1.3"


def scaled_easing_rates():
    """At a scale of 2 (FLTK 1.4 only): the program's easing in its 904 x 904 view against
    the bare window drawing the same at that size."""
    size = 2 * DISP_BOX
    program, log, window = start_armview(DISPLAY, FLTK_SCALING_FACTOR="2")
    rows = []
    for rep in range(REPS):
        easing = Easing(log, program.pid, DISPLAY, window, to_max=rep % 2 == 0, scale=2)
        arm, _ = bare_gl("arm", EASING_DRAWS, size)
        rows.append((easing, arm))
    stop(program)
    log.close()
    return rows


def easing_rates():
    """The program's easing against both bare references, repetition by repetition."""
    program, log, window = start_armview(DISPLAY)
    rows = []
    for rep in range(REPS):
        easing = Easing(log, program.pid, DISPLAY, window, to_max=rep % 2 == 0)
        arm, arm_rss = bare_gl("arm")
        empty, _ = bare_gl("empty")
        rows.append((easing, arm, empty, arm_rss))
    before = log.draws()
    rest = [cpu_percent(program.pid, IDLE_SECONDS) for _ in range(IDLE_REPS)]
    drawn_at_rest = log.draws() - before
    stop(program)
    log.close()
    return rows, rest, drawn_at_rest


def minimised(display, pids, log, window, to_max=None):
    """The CPU of each of `pids` over IDLE_SECONDS while the window manager keeps the
    program's window minimised, just after a drag (an easing pending) unless `to_max` is
    None; then restored. Returns the CPU figures, the draws and frames shown while minimised,
    and the draws from the drag to the end of the easing."""
    first = log.draws()
    if to_max is not None:
        drag_angle_y(display, window, to_max)
    xdotool(display, "windowminimize", "--sync", window)
    time.sleep(0.2)
    drawn, shown = log.draws(), log.count()
    percents = cpu_percents(pids, IDLE_SECONDS)
    drawn, shown = log.draws() - drawn, log.count() - shown
    restored = log.draws()
    xdotool(display, "windowmap", "--sync", window)
    if to_max is not None:  # a restored window may wait a moment before it draws again
        wait_for(lambda: log.draws() > restored, "the easing to go on once restored")
        wait_for(lambda: log.draws() - first >= EASING_DRAWS,
                 f"the easing's {EASING_DRAWS} draws once restored", timeout=600)
    wait_quiet(log)
    return percents, drawn, shown, log.draws() - first


def iconified_idle():
    """CPU while iconified under the window manager with an easing pending."""
    program, log, window = start_armview(WM_DISPLAY)
    rows = [minimised(WM_DISPLAY, [program.pid], log, window, to_max=rep % 2 == 0)
            for rep in range(IDLE_REPS)]
    stop(program)
    log.close()
    return rows


def start_up(command):
    """Milliseconds from process start to the first frame, peak resident memory, and the
    draws, frames shown and draws never shown up to 0.5 s after the first frame."""
    log = SwapLog()
    process, started = launch(command, DISPLAY, log)
    wait_for(lambda: log.count() > 0, f"the first frame of {command[0]}")
    milliseconds = (log.time(0) - started) / 1e6
    time.sleep(0.5)
    counts = (log.draws(), log.count(), log.unshown())
    rss = stop(process)
    log.close()
    return milliseconds, rss, counts


def bench_draw(lengths, link):
    """One run of bench_draw: {("frame" | "rest", joints): ms or µs}."""
    output = subprocess.run(
        [os.path.join(BENCH, "bench_draw"), "1", *map(str, lengths)],
        env=dict(os.environ, DISPLAY=DISPLAY, BENCH_LINK=str(link)), check=True,
        capture_output=True, text=True).stdout
    figures = {}
    for line in output.splitlines():
        kind, joints, value = line.split()
        figures[kind, int(joints)] = float(value)
    return figures


def chain_scaling():
    """Per repetition: the program's frame and idle pass for every chain, then the bare
    window drawing each chain for as many frames as bench_draw timed (at least 10 and about
    0.4 s). Returns {(joints, link): [(frame ms, bare frame ms, rest µs), ...]}."""
    runs = {chain: [] for chain in CHAINS}
    for _ in range(REPS):
        figures = {}
        for link in sorted({link for _, link in CHAINS}):
            lengths = [joints for joints, l in CHAINS if l == link]
            figures.update({(kind, joints, link): value for (kind, joints), value in
                            bench_draw(lengths, link).items()})
        for joints, link in CHAINS:
            frame = figures["frame", joints, link]
            passes = min(max(math.ceil(400 / frame), 10), 1500)
            bare, _ = bare_gl("chain", CHAIN_WARM_UP + passes, joints, link, skip=CHAIN_WARM_UP)
            runs[joints, link].append((frame, 1000 / bare, figures["rest", joints, link]))
    return runs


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


def compositor_window():
    """weston's own window on the X server it is nested in."""
    return xdotool(DISPLAY, "search", "--sync", "--class", "^Weston Compositor$")[0]


def find_view(window):
    """Where the program's window lies in the compositor's window, found from a screenshot:
    the top row of its view, the first run of DISP_BOX black pixels (nothing else there is
    black), is DISP_BOX wide at (290, 30) in the program's window."""
    xdotool(DISPLAY, "mousemove", "--window", window, "0", "0")  # the pointer out of the view
    time.sleep(0.3)
    ppm = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                         env=dict(os.environ, DISPLAY=DISPLAY), check=True,
                         capture_output=True).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+\d+\s", ppm)
    width, height = int(header.group(1)), int(header.group(2))
    pixels, black = ppm[header.end():], bytes(3 * DISP_BOX)
    for y in range(height):
        x = 3 * width * y
        while (x := pixels.find(black, x, 3 * width * (y + 1))) >= 0:
            if x % 3 == 0:
                return (x // 3) % width - 290, y - 30
            x += 1
    sys.exit("bench: the program's view is not on the compositor's screen")


def start_on_compositor(window, **env_vars):
    log = SwapLog()
    program, _ = launch([ARMVIEW], DISPLAY, log, **env_vars)
    wait_for(lambda: log.count() > 0, "armview's first frame")
    wait_quiet(log)
    return program, log, find_view(window)


def simple_egl(*options):
    """Frames per second of weston's demo EGL client (an opaque triangle), which prints its
    rate every 5 s: one figure per repetition."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    # Line-buffered: it writes its rates with printf, held back in a pipe.
    process = subprocess.Popen(["stdbuf", "-oL", "weston-simple-egl", "-o", *options], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    watchdog = threading.Timer(5 * (REPS + 1) + 30, process.terminate)
    watchdog.start()
    rates = []
    for line in process.stdout:
        match = re.search(r"frames in \d+ seconds: ([0-9.]+) fps", line)
        if match:
            rates.append(float(match.group(1)))
            if len(rates) == REPS + 1:
                break
    watchdog.cancel()
    process.terminate()
    process.wait()
    if len(rates) < 2:
        sys.exit("bench: weston-simple-egl gave no rate")
    return rates[1:]  # the first 5 s hold its start-up


def wayland_table():
    window = compositor_window()
    paced_demo = simple_egl()
    unpaced_demo = simple_egl("-b")
    # The same easings on a plain X server, pair by pair with those under the compositor.
    on_x11, x11_log, x11_window = start_armview(X11_DISPLAY, wayland=False)
    on_weston, weston_log, origin = start_on_compositor(window)
    pairs = []
    for rep in range(REPS):
        to_max = rep % 2 == 0
        pairs.append((Easing(x11_log, on_x11.pid, X11_DISPLAY, x11_window, to_max),
                      Easing(weston_log, on_weston.pid, DISPLAY, window, to_max, origin=origin)))
    for program, log in ((on_x11, x11_log), (on_weston, weston_log)):
        stop(program)
        log.close()

    x11, weston = zip(*pairs)
    easing = f'Easing "Angle Y" 0 to 360, {DISP_BOX}x{DISP_BOX} view'
    return [
        ("weston's refresh: frames of a bare EGL client paced by the compositor "
         "(weston-simple-egl, swap interval 1)", f"{median(paced_demo):.1f} frames/s", ""),
        ("The same client unpaced (swap interval 0)", f"{median(unpaced_demo):.0f} frames/s",
         ""),
    ] + easing_rows(f"{easing} under weston: armview", weston) + easing_rows(
        f"{easing} on X11 (a plain Xvfb), same run: armview", x11) + [
        ratio_row(f"{easing}: wall time under weston / on X11",
                  [(w.wall_s, x.wall_s) for x, w in pairs], "<= 1.15"),
    ]


class WineProgram:
    """armview.exe under Wine in `prefix` on `display`, drawn and quiet, with the process
    that runs it and draws (Wine's loader becomes it) and the prefix's wineserver."""

    def __init__(self, display, prefix):
        self.display = display
        self.launcher, self.log, self.window = start_armview(
            display, wayland=False, command=("wine", EXE), WINEPREFIX=prefix)
        self.started = (self.log.draws(), self.log.count(), self.log.unshown())
        comm = os.path.basename(EXE)[:15]  # the kernel keeps 15 characters of its name
        self.pid = self.process_of(lambda c, env: c == comm and
                                   f"ARMVIEW_SWAP_LOG={self.log.path}" in env)
        self.server = self.process_of(lambda comm, env: comm.startswith("wineserver") and
                                      f"WINEPREFIX={prefix}" in env)

    @staticmethod
    def process_of(wanted):
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    comm = f.read().strip()
                with open(f"/proc/{pid}/environ", errors="surrogateescape") as f:
                    env = f.read().split("\0")
            except OSError:  # gone meanwhile
                continue
            if wanted(comm, env):
                found.append(int(pid))
        if len(found) != 1:
            sys.exit(f"bench: expected one such Wine process, found {found}")
        return found[0]

    def stop(self):
        """Ends it as a user does, with Escape; returns its exit status."""
        xdotool(self.display, "key", "--window", self.window, "Escape")
        status = self.launcher.wait(timeout=30)
        self.log.close()
        return status


def wine_table():
    native, native_log, native_window = start_armview(DISPLAY, wayland=False)
    wine = WineProgram(WINE_DISPLAY, WINE_PREFIX)
    pairs, server_s = [], []
    for rep in range(REPS):
        to_max = rep % 2 == 0
        easing = Easing(native_log, native.pid, DISPLAY, native_window, to_max)
        before = cpu_ns(wine.server)
        pairs.append((easing, Easing(wine.log, wine.pid, WINE_DISPLAY, wine.window, to_max)))
        server_s.append((cpu_ns(wine.server) - before) / 1e9)
    stop(native)
    native_log.close()
    drawn, shown = wine.log.draws(), wine.log.count()
    rest = [cpu_percents([wine.pid, wine.server], IDLE_SECONDS) for _ in range(IDLE_REPS)]
    drawn, shown = wine.log.draws() - drawn, wine.log.count() - shown
    statuses = [wine.stop()]

    # Minimised by openbox, in a prefix of its own: Wine's desktop belongs to one display.
    wine_wm = WineProgram(WM_DISPLAY, WINE_WM_PREFIX)
    pids = [wine_wm.pid, wine_wm.server]
    pending, idle = [], []
    for rep in range(IDLE_REPS):
        pending.append(minimised(WM_DISPLAY, pids, wine_wm.log, wine_wm.window, rep % 2 == 0))
        idle.append(minimised(WM_DISPLAY, pids, wine_wm.log, wine_wm.window))
    statuses.append(wine_wm.stop())

    native_easings, wine_easings = zip(*pairs)
    easing = f'Easing "Angle Y" 0 to 360, {DISP_BOX}x{DISP_BOX} view'

    def ratio(label, figure):
        return ratio_row(f"{easing}: {label} under Wine / native",
                         [(figure(w), figure(n)) for n, w in pairs])

    def cpu(rows):
        return (f"{spread((r[0][0] for r in rows), '{:.2f} %')}; "
                f"{spread((r[0][1] for r in rows), '{:.2f} %')} of a core "
                f"(draws minimised: {max(r[1] for r in rows)}, frames shown: "
                f"{max(r[2] for r in rows)}; ")

    return easing_rows(f"{easing} under Wine: armview.exe", wine_easings) + [
        (f"{easing} under Wine: the wineserver's CPU over the easing",
         spread(server_s, "{:.2f} s"), ""),
    ] + easing_rows(f"{easing} native on X11 (a plain Xvfb), same run: armview",
                  native_easings) + [
        ratio("draws per second", lambda e: e.draw_rate),
        ratio("frames shown per second", lambda e: e.shown_rate),
        ratio("CPU per draw", lambda e: e.cpu_per_draw_ms),
        ratio("wall time", lambda e: e.wall_s),
        ("Start-up, until quiet: armview.exe's draws; frames shown; draws never shown",
         " / ".join("; ".join(map(str, w.started)) for w in (wine, wine_wm)), ""),
        (f"CPU at rest, {IDLE_SECONDS} s: armview.exe; wineserver",
         f"{spread((r[0] for r in rest), '{:.2f} %')}; "
         f"{spread((r[1] for r in rest), '{:.2f} %')} of a core "
         f"(draws: {drawn}, frames shown: {shown})", "<= 0.5 %"),
        (f"CPU minimised, easing pending, {IDLE_SECONDS} s: armview.exe; wineserver",
         cpu(pending) + f"restored, the easing ends after {median(r[3] for r in pending):.0f} "
         "draws in all)", "<= 0.5 %"),
        (f"CPU minimised, nothing pending, {IDLE_SECONDS} s: armview.exe; wineserver",
         cpu(idle) + f"draws once restored: {median(r[3] for r in idle):.0f})", "<= 0.5 %"),
        ("Exit status after Escape: armview.exe under Wine", " / ".join(map(str, statuses)),
         "0"),
    ]


def spread(values, form):
    """The median of one figure per repetition, and their range."""
    values = list(values)
    text = form.format(median(values))
    if len(values) > 1 and min(values) != max(values):
        text += f" ({form.format(min(values))} to {form.format(max(values))})"
    return text


def easing_rows(label, easings):
    """What a person sees of whole easings, and what they cost: medians over the runs, with
    the runs' range."""
    seen = [e for e in easings if e.shown]
    return [
        (f"{label}: draws; frames shown; draws never shown",
         f"{spread((e.draws for e in easings), '{:.0f}')}; "
         f"{spread((e.shown for e in easings), '{:.0f}')}; "
         + " / ".join(e.never_shown() for e in easings), ""),
        (f"{label}: draws per second; frames shown per second",
         f"{spread((e.draw_rate for e in easings), '{:.0f}')}; "
         f"{spread((e.shown_rate for e in easings), '{:.0f}')}", ""),
        (f"{label}: draws per frame shown",
         spread((e.draws / e.shown for e in seen), "{:.2f}") if seen else "no frame shown", ""),
        (f"{label}: CPU per draw (all threads); minor page faults per draw",
         f"{spread((e.cpu_per_draw_ms for e in easings), '{:.2f} ms')}; "
         f"{spread((e.faults / e.draws for e in easings), '{:.1f}')}", ""),
        (f"{label}: wall time from the press to the last frame shown",
         spread((e.wall_s for e in seen), "{:.2f} s") if seen else "no frame shown", ""),
    ]


def ratio_row(label, pairs, target=""):
    """armview's rate over the reference's, from pairs measured next to each other."""
    ratios = [a / b for a, b in pairs]
    spread = f" (runs: {min(ratios):.2f} to {max(ratios):.2f})" if len(ratios) > 1 else ""
    return (label, f"{median(ratios):.2f}{spread}", target)


def x11_table():
    easings, rest, drawn_at_rest = easing_rates()
    arm, empty, arm_rss = (median(column) for column in list(zip(*easings))[1:])
    scaled = scaled_easing_rates() if fltk_version() == "1.4" else None
    iconified = iconified_idle()
    own_starts, empty_starts = zip(*[(start_up([ARMVIEW]),
                                      start_up([os.path.join(BENCH, "empty_fltk")]))
                                     for _ in range(REPS)])
    own_start, own_rss = (median(column) for column in list(zip(*own_starts))[:2])
    empty_start, empty_rss = (median(column) for column in list(zip(*empty_starts))[:2])
    chains = chain_scaling()
    calls = model()

    def per_call(name, cases):
        return " / ".join(f"{calls[f'{name}/easing:{case}']:.2f}" for case in cases) + " ns"

    def frame_time(ms):
        return f"{ms:.2f} ms ({1000 / ms:.0f} frames/s)"

    easing = f'Easing "Angle Y" 0 to 360, {DISP_BOX}x{DISP_BOX} view'
    table = easing_rows(f"{easing}: armview", [e[0] for e in easings]) + [
        (f"{easing}: (a) bare GL window, same drawing", f"{arm:.0f} frames/s", ""),
        ratio_row(f"{easing}: armview frames shown / (a)",
                  [(e[0].shown_rate, e[1]) for e in easings], ">= 0.9"),
        (f"{easing}: (b) bare GL window, clear + swap", f"{empty:.0f} frames/s", ""),
        (f"{easing}: armview frames shown / (b); (a) / (b)",
         f"{median(e[0].shown_rate / e[2] for e in easings):.2f}; "
         f"{median(e[1] / e[2] for e in easings):.2f}", ""),
    ]
    easing = f'Easing "Angle Y" 0 to 360 at scale 2, {2 * DISP_BOX}x{2 * DISP_BOX} view'
    if scaled:
        table += easing_rows(f"{easing}: armview", [r[0] for r in scaled]) + [
            (f"{easing}: bare GL window, same drawing at that size",
             f"{median(r[1] for r in scaled):.0f} frames/s", ""),
            ratio_row(f"{easing}: armview frames shown / bare",
                      [(r[0].shown_rate, r[1]) for r in scaled], ">= 0.9"),
        ]
    else:
        table += [(f"{easing}", "(FLTK 1.3 does not scale)", "")]
    for joints, link in CHAINS:
        runs = chains[joints, link]
        chain = f"Frame (a loop pass that draws), {joints} joints"
        if link:
            chain += f" with links of length {link:g} (most of the arm out of view)"
        table += [
            (f"{chain}: armview", frame_time(median(r[0] for r in runs)),
             ">= 30 frames/s" if link else ""),
            (f"{chain}: bare GL window, same chain", frame_time(median(r[1] for r in runs)), ""),
            # Frame rates, the inverse of frame times.
            ratio_row(f"{chain}: armview / bare", [(r[1], r[0]) for r in runs], ">= 0.9"),
        ]
    table += [
        ("Loop pass at rest, " + " / ".join(map(str, CHAIN_LENGTHS)) + " joints",
         " / ".join(f"{median(r[2] for r in chains[j, 0]):.1f}" for j in CHAIN_LENGTHS) + " µs",
         ""),
        ("`closer`, easing angle Y / angle Z / length / at rest", per_call("closer", range(4)),
         ""),
        ("`upToDate`, easing angle Y / length / at rest", per_call("upToDate", (0, 2, 3)), ""),
        ("Start-up to first frame: armview", f"{own_start:.0f} ms", ""),
        ("Start-up to first frame: empty FLTK GL window", f"{empty_start:.0f} ms", ""),
        ("Start-up to first frame: armview / empty", f"{own_start / empty_start:.2f}", ""),
        ("Start-up, until 0.5 s after the first frame: armview's draws; frames shown; draws "
         "never shown", " / ".join("; ".join(map(str, s[2])) for s in own_starts), ""),
        ("Peak resident memory: armview", f"{own_rss:.1f} MiB", ""),
        ("Peak resident memory: empty FLTK GL window; (a) bare GL window, same drawing",
         f"{empty_rss:.1f} MiB; {arm_rss:.1f} MiB", ""),
        ("Peak resident memory: armview / empty; armview / (a)",
         f"{own_rss / empty_rss:.2f}; {own_rss / arm_rss:.2f}", ""),
        (f"CPU at rest, {IDLE_SECONDS} s",
         f"{median(rest):.2f} % of a core (draws: {drawn_at_rest})", "<= 0.5 %"),
        (f"CPU iconified, easing pending, {IDLE_SECONDS} s",
         f"{median(i[0][0] for i in iconified):.2f} % of a core (draws iconified: "
         f"{max(i[1] for i in iconified)}, frames shown: {max(i[2] for i in iconified)}; "
         f"restored, the easing ends after {median(i[3] for i in iconified):.0f} draws in all)",
         "<= 0.5 %"),
    ]
    return table


def main():
    table = {"wayland": wayland_table, "wine": wine_table, "x11": x11_table}[MODE]()
    print(f"Medians of {REPS} repetitions"
          f"{'' if WAYLAND else f' ({IDLE_REPS} for CPU)'}, measured side by side in one run.")
    print()
    for row in [("Measure", "This run", "Target"), ("---", "---:", "---")] + table:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
