// A probe preloaded into an unchanged GL program: it passes every buffer swap on (GLX's on
// X11, EGL's on Wayland) and records when each one returned, in the file named by
// ARMVIEW_SWAP_LOG. The bench driver creates that file (a count, then one CLOCK_MONOTONIC
// time in ns per swap) and reads it while the program runs, so it sees frames without any
// hook in the program itself.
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

constexpr uint64_t capacity = 1 << 20; // swaps kept; later ones are only counted

struct SwapLog {
  uint64_t count;
  int64_t ns[capacity];
};

SwapLog *openLog() {
  const char *path = std::getenv("ARMVIEW_SWAP_LOG");
  if (!path)
    return nullptr;
  const int fd = open(path, O_RDWR);
  if (fd < 0)
    return nullptr;
  void *map = mmap(nullptr, sizeof(SwapLog), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<SwapLog *>(map);
}

void record() {
  static SwapLog *const log = openLog();
  if (!log)
    return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t n = log->count;
  if (n < capacity)
    log->ns[n] = now.tv_sec * INT64_C(1000000000) + now.tv_nsec;
  // The reader takes the count first: publish the time before it.
  __atomic_store_n(&log->count, n + 1, __ATOMIC_RELEASE);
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

extern "C" void glXSwapBuffers(Display *display, GLXDrawable drawable) {
  static const auto swap = next<void (*)(Display *, GLXDrawable)>("glXSwapBuffers");
  swap(display, drawable);
  record();
}

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  static const auto swap = next<EGLBoolean (*)(EGLDisplay, EGLSurface)>("eglSwapBuffers");
  const EGLBoolean done = swap(display, surface);
  record();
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
