// A probe preloaded into an unchanged GL program. It passes every call on and records, in the
// file named by ARMVIEW_SWAP_LOG, when each draw started (a glClear) and when each frame was
// handed to the X server or the compositor (glXSwapBuffers on X11, eglSwapBuffers on
// Wayland). A draw that a later draw replaces before any swap is counted as never shown. The
// bench driver creates that file (see SwapLog in bench.py) and reads it while the program
// runs, so it sees draws and frames without any hook in the program itself.
// With ARMVIEW_KEEP_PACING=1 it also ignores the program's eglSwapInterval calls, so swaps
// stay paced by the compositor as they are by default: what the program would do without
// asking for unpaced swaps.
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint64_t capacity = 1 << 20; // events kept of each kind; later ones are only counted

// The reader takes a count first and then the times below it: each time is published
// before its count.
struct Events {
  uint64_t count;
  int64_t ns[capacity];
};

struct Log {
  uint64_t unshown; // draws replaced by the next draw before a swap
  Events swaps;
  Events draws;
};

Log *openLog() {
  const char *path = std::getenv("ARMVIEW_SWAP_LOG");
  if (!path)
    return nullptr;
  const int fd = open(path, O_RDWR);
  if (fd < 0)
    return nullptr;
  void *map = mmap(nullptr, sizeof(Log), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<Log *>(map);
}

Log *theLog() {
  static Log *const log = openLog();
  return log;
}

void record(Events &events) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t n = events.count;
  if (n < capacity)
    events.ns[n] = now.tv_sec * INT64_C(1000000000) + now.tv_nsec;
  __atomic_store_n(&events.count, n + 1, __ATOMIC_RELEASE);
}

// Drawn since the last swap; the program draws and swaps on one thread.
bool drawPending = false;

void swapped() {
  if (Log *log = theLog())
    record(log->swaps);
  drawPending = false;
}

// EGL's types, declared here so that the probe builds without EGL's headers.
using EGLDisplay = void *;
using EGLSurface = void *;
using EGLBoolean = unsigned int;
using EGLint = int32_t;

template <typename Function> Function next(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" void glClear(GLbitfield mask) {
  static const auto clear = next<void (*)(GLbitfield)>("glClear");
  if (Log *log = theLog()) {
    if (drawPending)
      __atomic_store_n(&log->unshown, log->unshown + 1, __ATOMIC_RELEASE);
    record(log->draws);
  }
  drawPending = true;
  clear(mask);
}

extern "C" void glXSwapBuffers(Display *display, GLXDrawable drawable) {
  static const auto swap = next<void (*)(Display *, GLXDrawable)>("glXSwapBuffers");
  swap(display, drawable);
  swapped();
}

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  static const auto swap = next<EGLBoolean (*)(EGLDisplay, EGLSurface)>("eglSwapBuffers");
  const EGLBoolean done = swap(display, surface);
  swapped();
  return done;
}

extern "C" EGLBoolean eglSwapInterval(EGLDisplay display, EGLint interval) {
  static const auto set = next<EGLBoolean (*)(EGLDisplay, EGLint)>("eglSwapInterval");
  static const bool keepPacing = [] {
    const char *keep = std::getenv("ARMVIEW_KEEP_PACING");
    return keep && keep[0] == '1';
  }();
  return keepPacing ? 1 : set(display, interval); // 1: EGL_TRUE
}
