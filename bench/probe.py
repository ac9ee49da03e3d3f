"""What is seen of a running program: the swap log that the preloaded bench/swaplog.cpp
fills, whole easings as it saw them, the CPU time and page faults that /proc gives, and the
programs started under the probe, drawn and quiet."""

import mmap
import os
import struct
import sys
import tempfile
import time

from config import ARMVIEW, DISPLAY, EASING_DRAWS, EXE, SKIP, WAYLAND
from drive import drag_angle_y, find_view, launch, main_window, wait_for, wait_quiet, xdotool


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


def start_armview(display, wayland=WAYLAND, command=(ARMVIEW,), **env_vars):
    """The program on `display`, once its first frames are drawn and it has gone quiet."""
    log = SwapLog()
    program, _ = launch(list(command), display, log, wayland, **env_vars)
    wait_for(lambda: log.count() > 0, "armview's first frame", timeout=60)
    window = main_window(display)
    wait_quiet(log)
    return program, log, window


def start_on_compositor(window, **env_vars):
    log = SwapLog()
    program, _ = launch([ARMVIEW], DISPLAY, log, **env_vars)
    wait_for(lambda: log.count() > 0, "armview's first frame")
    wait_quiet(log)
    return program, log, find_view(window)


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
