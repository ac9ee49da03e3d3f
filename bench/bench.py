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
Wine's loader too) and records the time of each draw and buffer swap in a file that
bench/probe.py maps.

The measurements are here; bench/config.py reads the configuration, bench/drive.py starts
the programs and drives them, bench/probe.py holds what is seen of them, and
bench/report.py the figures and the table.
"""

import json
import math
import os
import re
import subprocess
import sys
import threading
import time

from config import (ARMVIEW, BENCH, CHAIN_LENGTHS, CHAIN_WARM_UP, CHAINS, DISP_BOX, DISPLAY,
                    EASING_DRAWS, IDLE_REPS, IDLE_SECONDS, MODE, REPS, SKIP, WINE_DISPLAY,
                    WINE_PREFIX, WINE_WM_PREFIX, WM_DISPLAY, X11_DISPLAY, fltk_version)
from drive import (compositor_window, drag_angle_y, launch, reap, stop, wait_for, wait_quiet,
                   xdotool)
from probe import (Easing, SwapLog, WineProgram, cpu_ns, cpu_percent, cpu_percents,
                   start_armview, start_on_compositor)
from report import easing_rows, median, print_table, ratio_row, spread


def bare_gl(mode, frames=EASING_DRAWS, *args, skip=SKIP):
    """Frame rate of a bare GL window, and its peak resident memory."""
    log = SwapLog()
    process, _ = launch([os.path.join(BENCH, "bare_gl"), mode, str(frames), *map(str, args)],
                        DISPLAY, log)
    rss = reap(process)
    rate = log.rate(0, log.count(), skip)
    log.close()
    return rate, rss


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
    print_table({"wayland": wayland_table, "wine": wine_table, "x11": x11_table}[MODE]())


if __name__ == "__main__":
    main()
