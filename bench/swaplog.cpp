// A probe preloaded into an unchanged GL program: it passes every glXSwapBuffers on and
// records when each one returned, in the file named by ARMVIEW_SWAP_LOG. The bench driver
// creates that file (a count, then one CLOCK_MONOTONIC time in ns per swap) and reads it
// while the program runs, so it sees frames without any hook in the program itself.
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

} // namespace

extern "C" void glXSwapBuffers(Display *display, GLXDrawable drawable) {
  using Swap = void (*)(Display *, GLXDrawable);
  static const Swap next = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
  static SwapLog *const log = openLog();
  next(display, drawable);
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
