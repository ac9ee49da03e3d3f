// A probe preloaded into an unchanged GL program, native or run by Wine. It passes every call
// on and records, in the file named by ARMVIEW_SWAP_LOG, when each draw started (a glClear)
// and when each frame was handed to the X server or the compositor (glXSwapBuffers,
// glXSwapBuffersMscOML or glXCopySubBufferMESA on X11, eglSwapBuffers on Wayland). A draw that
// a later draw replaces before any swap is counted as never shown. The bench driver creates
// that file (see SwapLog in bench.py) and reads it while the program runs, so it sees draws
// and frames without any hook in the program itself.
//
// Preloading alone catches a program that links libGL and calls these functions by name.
// Wine does not: its X11 driver dlopens libGL and takes every entry point with
// dlsym(handle, name) or glXGetProcAddressARB(name), which never look at the preloaded
// library. So dlsym and the GetProcAddress functions are wrapped too, and hand out the
// probe's wrappers for the names it records.
//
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
#include <cstring>
#include <ctime>

// EGL's types, declared here so that the probe builds without EGL's headers.
using EGLDisplay = void *;
using EGLSurface = void *;
using EGLBoolean = unsigned int;
using EGLint = int32_t;

using Proc = void (*)();

// The probe's own definitions, below; the GL headers declare only some of them.
extern "C" {
int64_t glXSwapBuffersMscOML(Display *, GLXDrawable, int64_t, int64_t, int64_t);
void glXCopySubBufferMESA(Display *, GLXDrawable, int, int, int, int);
EGLBoolean eglSwapBuffers(EGLDisplay, EGLSurface);
EGLBoolean eglSwapInterval(EGLDisplay, EGLint);
Proc eglGetProcAddress(const char *);
}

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

void drawn() {
  if (Log *log = theLog()) {
    if (drawPending)
      __atomic_store_n(&log->unshown, log->unshown + 1, __ATOMIC_RELEASE);
    record(log->draws);
  }
  drawPending = true;
}

void swapped() {
  if (Log *log = theLog())
    record(log->swaps);
  drawPending = false;
}

using Dlsym = void *(*)(void *, const char *);

// The C library's own dlsym: the exported one below is the probe's.
Dlsym realDlsym() {
  static const Dlsym real = [] {
    auto found = reinterpret_cast<Dlsym>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
    return found ? found : reinterpret_cast<Dlsym>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
  }();
  return real;
}

// Each wrapped function's real address: the one the program looked up itself (through a
// handle or GetProcAddress) or else the next library's, never the probe's own.
struct Wrapped {
  const char *name;
  void *wrapper;
  void *real;
};

Wrapped wrapped[] = {
    {"glClear", reinterpret_cast<void *>(glClear), nullptr},
    {"glXSwapBuffers", reinterpret_cast<void *>(glXSwapBuffers), nullptr},
    {"glXSwapBuffersMscOML", reinterpret_cast<void *>(glXSwapBuffersMscOML), nullptr},
    {"glXCopySubBufferMESA", reinterpret_cast<void *>(glXCopySubBufferMESA), nullptr},
    {"eglSwapBuffers", reinterpret_cast<void *>(eglSwapBuffers), nullptr},
    {"eglSwapInterval", reinterpret_cast<void *>(eglSwapInterval), nullptr},
    {"glXGetProcAddress", reinterpret_cast<void *>(glXGetProcAddress), nullptr},
    {"glXGetProcAddressARB", reinterpret_cast<void *>(glXGetProcAddressARB), nullptr},
    {"eglGetProcAddress", reinterpret_cast<void *>(eglGetProcAddress), nullptr},
};

Wrapped *find(const char *name) {
  for (Wrapped &w : wrapped)
    if (std::strcmp(w.name, name) == 0)
      return &w;
  return nullptr;
}

// Notes a real address the program found for `w`; gives what the program gets instead.
void *intercept(Wrapped &w, void *found) {
  if (!found || found == w.wrapper)
    return found;
  __atomic_store_n(&w.real, found, __ATOMIC_RELEASE);
  return w.wrapper;
}

template <typename Function> Function next(const char *name) {
  Wrapped &w = *find(name);
  void *found = __atomic_load_n(&w.real, __ATOMIC_ACQUIRE);
  if (!found && intercept(w, realDlsym()(RTLD_NEXT, name)))
    found = w.real;
  return reinterpret_cast<Function>(found);
}

template <typename Function> Function interceptProc(const char *name, Function found) {
  Wrapped *w = find(name);
  return w ? reinterpret_cast<Function>(intercept(*w, reinterpret_cast<void *>(found))) : found;
}

} // namespace

extern "C" void *dlsym(void *handle, const char *name) {
  // RTLD_NEXT is relative to the caller, which the C library finds from the return address:
  // this is passed on as a tail call (the probe is always built optimised, see
  // CMakeLists.txt) so that the address stays the caller's.
  if (handle == RTLD_NEXT)
    return realDlsym()(handle, name);
  Wrapped *w = find(name);
  void *found = realDlsym()(handle, name);
  return w ? intercept(*w, found) : found;
}

extern "C" void glClear(GLbitfield mask) {
  drawn();
  next<void (*)(GLbitfield)>("glClear")(mask);
}

extern "C" void glXSwapBuffers(Display *display, GLXDrawable drawable) {
  next<void (*)(Display *, GLXDrawable)>("glXSwapBuffers")(display, drawable);
  swapped();
}

extern "C" int64_t glXSwapBuffersMscOML(Display *display, GLXDrawable drawable, int64_t msc,
                                        int64_t divisor, int64_t remainder) {
  const int64_t sbc = next<int64_t (*)(Display *, GLXDrawable, int64_t, int64_t, int64_t)>(
      "glXSwapBuffersMscOML")(display, drawable, msc, divisor, remainder);
  swapped();
  return sbc;
}

extern "C" void glXCopySubBufferMESA(Display *display, GLXDrawable drawable, int x, int y,
                                     int width, int height) {
  next<void (*)(Display *, GLXDrawable, int, int, int, int)>("glXCopySubBufferMESA")(
      display, drawable, x, y, width, height);
  swapped();
}

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  const EGLBoolean done =
      next<EGLBoolean (*)(EGLDisplay, EGLSurface)>("eglSwapBuffers")(display, surface);
  swapped();
  return done;
}

extern "C" EGLBoolean eglSwapInterval(EGLDisplay display, EGLint interval) {
  static const bool keepPacing = [] {
    const char *keep = std::getenv("ARMVIEW_KEEP_PACING");
    return keep && keep[0] == '1';
  }();
  return keepPacing
             ? 1 // EGL_TRUE
             : next<EGLBoolean (*)(EGLDisplay, EGLint)>("eglSwapInterval")(display, interval);
}

extern "C" Proc glXGetProcAddress(const GLubyte *name) {
  const Proc found = next<Proc (*)(const GLubyte *)>("glXGetProcAddress")(name);
  return interceptProc(reinterpret_cast<const char *>(name), found);
}

extern "C" Proc glXGetProcAddressARB(const GLubyte *name) {
  const Proc found = next<Proc (*)(const GLubyte *)>("glXGetProcAddressARB")(name);
  return interceptProc(reinterpret_cast<const char *>(name), found);
}

extern "C" Proc eglGetProcAddress(const char *name) {
  const Proc found = next<Proc (*)(const char *)>("eglGetProcAddress")(name);
  return interceptProc(name, found);
}
