#include "xharness.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace xh {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds) {
  seconds *= target().timeFactor();
  return Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Windows come and go while the tests look at them; a request about a window that has
// just gone is not an error for a test, so X errors are ignored (calls then report failure
// through their results).
int ignoreXError(Display *, XErrorEvent *) { return 0; }

// Ends a child process if the test process dies first, so nothing outlives a crashed test.
void dieWithParent(int signal) {
  prctl(PR_SET_PDEATHSIG, signal);
  if (getppid() == 1)
    _exit(127);
}

bool getProperty(Display *dpy, Window w, const char *name, Atom type,
                 std::vector<unsigned long> *out) {
  const Atom atom = XInternAtom(dpy, name, False);
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(dpy, w, atom, 0, 1L << 24, False, type, &actualType, &format, &count,
                         &after, &data) != Success ||
      !data)
    return false;
  const bool ok = actualType == type && format == 32;
  if (ok) {
    const long *values = reinterpret_cast<const long *>(data); // 32-bit data comes as longs
    out->assign(values, values + count);
  }
  XFree(data);
  return ok;
}

bool hasPid(Display *dpy, Window w, pid_t *pid) {
  std::vector<unsigned long> v;
  if (!getProperty(dpy, w, "_NET_WM_PID", XA_CARDINAL, &v) || v.empty())
    return false;
  *pid = static_cast<pid_t>(v[0]);
  return true;
}

bool hasName(Display *dpy, Window w) {
  XTextProperty prop{};
  if (!XGetWMName(dpy, w, &prop))
    return false;
  XFree(prop.value);
  return true;
}

bool viewable(Display *dpy, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// Top-level client windows: children of the root, or, under a window manager, the first
// windows inside its frames that carry _NET_WM_PID. Their own children (the GL view of
// the program carries _NET_WM_PID too) are not top-level.
void collectTopLevels(Display *dpy, Window parent, int depth, std::vector<Window> *out) {
  Window rootRet, parentRet, *kids = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, parent, &rootRet, &parentRet, &kids, &count))
    return;
  for (unsigned i = 0; i < count; ++i) {
    pid_t pid;
    if (hasPid(dpy, kids[i], &pid) || hasName(dpy, kids[i]))
      out->push_back(kids[i]);
    else if (depth < 3)
      collectTopLevels(dpy, kids[i], depth + 1, out);
  }
  if (kids)
    XFree(kids);
}

std::vector<Window> mappedTopLevels(Display *dpy) {
  std::vector<Window> all, mapped;
  collectTopLevels(dpy, DefaultRootWindow(dpy), 0, &all);
  for (Window w : all)
    if (viewable(dpy, w))
      mapped.push_back(w);
  return mapped;
}

// Converts a pixel value of a window's visual to RGB.
class PixelReader {
public:
  PixelReader(Display *dpy, const XWindowAttributes &a) : dpy_(dpy), a_(a) {}
  Rgb operator()(unsigned long p) {
    const Visual *v = a_.visual;
    if (v->c_class == TrueColor || v->c_class == DirectColor)
      return {channel(p, v->red_mask), channel(p, v->green_mask), channel(p, v->blue_mask)};
    auto it = cache_.find(p);
    if (it != cache_.end())
      return it->second;
    XColor c{};
    c.pixel = p;
    XQueryColor(dpy_, a_.colormap, &c);
    return cache_[p] = Rgb{c.red >> 8, c.green >> 8, c.blue >> 8};
  }

private:
  static int channel(unsigned long p, unsigned long mask) {
    if (!mask)
      return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
      ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<int>(((p & mask) >> shift) * 255 / max);
  }
  Display *dpy_;
  XWindowAttributes a_;
  std::map<unsigned long, Rgb> cache_;
};

} // namespace

bool waitUntil(const std::function<bool()> &cond, double timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  for (;;) {
    if (cond())
      return true;
    if (Clock::now() >= deadline)
      return false;
    pause();
  }
}

// ---- Image ----

Image Image::crop(const Rect &r) const {
  Image out(r.w, r.h);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x)
      out.set(x, y, at(r.x + x, r.y + y));
  return out;
}

Rect Image::bounds(const std::function<bool(Rgb)> &pred) const {
  int x0 = w_, y0 = h_, x1 = -1, y1 = -1;
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x)
      if (pred(at(x, y))) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < 0)
    return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

int Image::count(const std::function<bool(Rgb)> &pred) const {
  int n = 0;
  for (const Rgb &p : px_)
    n += pred(p);
  return n;
}

bool Image::savePpm(const std::string &path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w_ << ' ' << h_ << "\n255\n";
  for (const Rgb &p : px_)
    out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
  return static_cast<bool>(out);
}

Rect findView(const Image &window, int minWidth) {
  for (int y = 0; y < window.height(); ++y)
    for (int x = 0; x < window.width(); ++x) {
      int w = 0;
      while (x + w < window.width() && isBlack(window.at(x + w, y)))
        ++w;
      if (w < minWidth) {
        x += w;
        continue;
      }
      int h = 1;
      while (y + h < window.height() && isBlack(window.at(x, y + h)) &&
             isBlack(window.at(x + w - 1, y + h)))
        ++h;
      if (h >= minWidth)
        return {x, y, w, h};
      x += w;
    }
  return {};
}

std::vector<Rect> raisedBoxes(const Image &image) {
  // Lighter than the window's grey: the toolkit's 192 on X11, the system's button face on
  // Windows (245 with Wine's default colours, where the frames' inner ring is light too).
  if (image.width() == 0 || image.height() == 0)
    return {};
  const int face = background(image).r;
  const int lightest = std::max(0xe8, face + 1);
  const auto light = [&](Rgb c) { return c.r >= lightest && c.g >= lightest && c.b >= lightest; };
  std::vector<Rect> boxes;
  for (int y = 1; y + 1 < image.height(); ++y)
    for (int x = 1; x + 1 < image.width(); ++x) {
      // The edge is one colour; what lies beside it may be light too (a white icon box).
      // On a light face the frame's inner ring is lighter than the face too: it is the
      // ring just inside the edge, not a box of its own.
      const Rgb edge = image.at(x, y), inner = image.at(x + 1, y + 1);
      if (!light(edge) || image.at(x - 1, y) == edge || image.at(x, y - 1) == edge ||
          (light(inner) && (face < 0xe8 || inner.r >= edge.r)) ||
          (face >= 0xe8 && light(image.at(x - 1, y - 1))))
        continue;
      int w = 1, h = 1;
      while (x + w < image.width() && image.at(x + w, y) == edge)
        ++w;
      // Anti-aliased label text (FLTK 1.4) may touch the left edge for a pixel or two.
      const auto edgeAt = [&](int row) { return row < image.height() && image.at(x, row) == edge; };
      while (edgeAt(y + h) || edgeAt(y + h + 1) || edgeAt(y + h + 2))
        ++h;
      // One more each way for the dark bottom and right edges; shorter runs are text.
      if (w >= 8 && h >= 8)
        boxes.push_back({x, y, w + 1, h + 1});
    }
  return boxes;
}

// ---- Xvfb ----

Xvfb::Xvfb(const XvfbOptions &options) {
  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {"Xvfb",
                                   "-displayfd",
                                   std::to_string(fds[1]),
                                   "-screen",
                                   "0",
                                   std::to_string(options.width) + "x" +
                                       std::to_string(options.height) + "x" +
                                       std::to_string(options.depth),
                                   options.glx ? "+extension" : "-extension",
                                   "GLX",
                                   "-nolisten",
                                   "tcp"};
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  pid_ = spawn("Xvfb", args, SIGTERM, -1, [&] { close(fds[0]); });
  close(fds[1]);

  // Xvfb writes its display number once it accepts connections.
  std::string number;
  const auto deadline = deadlineAfter(defaultTimeout);
  while (Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n')
      break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;

  XSetErrorHandler(ignoreXError);
  dpy_ = XOpenDisplay(name_.c_str());
  if (!dpy_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("cannot open display " + name_);
  }
}

Xvfb::~Xvfb() {
  if (dpy_)
    XCloseDisplay(dpy_);
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

Window Xvfb::root() const { return DefaultRootWindow(dpy_); }

std::vector<Window> Xvfb::windowsOf(pid_t pid) const {
  std::vector<Window> out;
  for (Window w : mappedTopLevels(dpy_)) {
    pid_t owner;
    if (hasPid(dpy_, w, &owner) && owner == pid)
      out.push_back(w);
  }
  return out;
}

Window Xvfb::waitForNewWindow(pid_t pid, const std::vector<Window> &known,
                              double timeoutSeconds) const {
  Window found = 0;
  waitUntil(
      [&] {
        for (Window w : windowsOf(pid))
          if (std::find(known.begin(), known.end(), w) == known.end()) {
            found = w;
            return true;
          }
        return false;
      },
      timeoutSeconds);
  return found;
}

Window Xvfb::waitForTitle(const std::string &title, double timeoutSeconds) const {
  Window found = 0;
  waitUntil(
      [&] {
        for (Window w : mappedTopLevels(dpy_))
          if (wmName(w) == title) {
            found = w;
            return true;
          }
        return false;
      },
      timeoutSeconds);
  return found;
}

bool Xvfb::isMapped(Window w) const { return viewable(dpy_, w); }

bool Xvfb::waitUntilGone(Window w, double timeoutSeconds) const {
  return waitUntil([&] { return !isMapped(w); }, timeoutSeconds);
}

std::string Xvfb::wmName(Window w) const {
  XTextProperty prop{};
  if (!XGetWMName(dpy_, w, &prop) || !prop.value)
    return "";
  std::string name(reinterpret_cast<const char *>(prop.value), prop.nitems);
  XFree(prop.value);
  return name;
}

std::string Xvfb::wmClassName(Window w) const {
  XClassHint hint{};
  if (!XGetClassHint(dpy_, w, &hint))
    return "";
  std::string name = hint.res_name ? hint.res_name : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  return name;
}

std::string Xvfb::wmClassClass(Window w) const {
  XClassHint hint{};
  if (!XGetClassHint(dpy_, w, &hint))
    return "";
  std::string cls = hint.res_class ? hint.res_class : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  return cls;
}

SizeHints Xvfb::sizeHints(Window w) const {
  SizeHints out;
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(dpy_, w, &hints, &supplied))
    return out;
  if (hints.flags & PMinSize) {
    out.hasMin = true;
    out.minW = hints.min_width;
    out.minH = hints.min_height;
  }
  if (hints.flags & PMaxSize) {
    out.hasMax = true;
    out.maxW = hints.max_width;
    out.maxH = hints.max_height;
  }
  return out;
}

Window Xvfb::transientFor(Window w) const {
  Window owner = 0;
  if (!XGetTransientForHint(dpy_, w, &owner))
    return 0;
  return owner;
}

std::vector<unsigned long> Xvfb::netWmIcon(Window w) const {
  std::vector<unsigned long> v;
  getProperty(dpy_, w, "_NET_WM_ICON", XA_CARDINAL, &v);
  return v;
}

Rect Xvfb::geometry(Window w) const {
  Window rootRet;
  int x, y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(dpy_, w, &rootRet, &x, &y, &width, &height, &border, &depth))
    return {};
  return {x, y, static_cast<int>(width), static_cast<int>(height)};
}

void Xvfb::rootPosition(Window w, int *x, int *y) const {
  Window child;
  *x = *y = 0;
  XTranslateCoordinates(dpy_, w, root(), 0, 0, x, y, &child);
}

std::vector<Window> Xvfb::children(Window w) const {
  Window rootRet, parentRet, *kids = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (XQueryTree(dpy_, w, &rootRet, &parentRet, &kids, &count) && kids) {
    out.assign(kids, kids + count);
    XFree(kids);
  }
  return out;
}

Image Xvfb::capture(Window w) const {
  const Rect g = geometry(w);
  return capture(w, {0, 0, g.w, g.h});
}

Image Xvfb::capture(Window w, const Rect &r) const {
  XWindowAttributes a;
  if (r.empty() || !XGetWindowAttributes(dpy_, w, &a))
    return {};
  XImage *xi = XGetImage(dpy_, w, r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
  if (!xi)
    return {};
  PixelReader read(dpy_, a);
  Image out(r.w, r.h);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x)
      out.set(x, y, read(XGetPixel(xi, x, y)));
  XDestroyImage(xi);
  return out;
}

Image Xvfb::captureWhenStill(Window w, const Rect &r, double timeoutSeconds) const {
  const auto deadline = deadlineAfter(timeoutSeconds);
  Image last = capture(w, r);
  // Long enough for a moving picture to change: an emulated program draws many times slower.
  const auto interval = std::chrono::milliseconds(static_cast<int>(250 * target().paceFactor()));
  for (;;) {
    std::this_thread::sleep_for(interval);
    Image next = capture(w, r);
    if (next == last || Clock::now() >= deadline)
      return next;
    last = std::move(next);
  }
}

std::vector<Rect> Xvfb::waitForButtons(Window w, double timeoutSeconds) const {
  std::vector<Rect> buttons;
  waitUntil(
      [&] {
        const Rect g = geometry(w);
        buttons = raisedBoxes(captureWhenStill(w, {0, 0, g.w, g.h}, timeoutSeconds));
        return !buttons.empty();
      },
      timeoutSeconds);
  return buttons;
}

void Xvfb::moveTo(Window w, int x, int y) const {
  int rx, ry;
  rootPosition(w, &rx, &ry);
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx + x, ry + y, CurrentTime);
  XSync(dpy_, False);
}

void Xvfb::press(int button) const {
  XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
  XSync(dpy_, False);
}

void Xvfb::release(int button) const {
  XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
  XSync(dpy_, False);
}

void Xvfb::click(Window w, int x, int y, int button) const {
  moveTo(w, x, y);
  press(button);
  release(button);
}

void Xvfb::drag(Window w, int x0, int y0, int x1, int y1, int button) const {
  // Paced like a hand: motion that reaches the toolkit in one batch with the release is
  // merged and handled after it, and such a drag would move nothing. A slower target needs
  // a slower hand.
  const auto breathe = [](int ms) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<int>(ms * target().paceFactor())));
  };
  moveTo(w, x0, y0);
  press(button);
  breathe(50);
  const int steps = std::max(1, std::max(std::abs(x1 - x0), std::abs(y1 - y0)) / 4);
  for (int i = 1; i <= steps; ++i) {
    moveTo(w, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    breathe(10);
  }
  breathe(50);
  release(button);
}

void Xvfb::focus(Window w) const {
  XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
  XSync(dpy_, False);
}

void Xvfb::key(unsigned long keysym) const {
  const KeyCode code = XKeysymToKeycode(dpy_, keysym);
  if (!code)
    throw std::runtime_error("no key for keysym " + std::to_string(keysym));
  const bool shift = XkbKeycodeToKeysym(dpy_, code, 0, 0) != keysym &&
                     XkbKeycodeToKeysym(dpy_, code, 0, 1) == keysym;
  const KeyCode shiftCode = XKeysymToKeycode(dpy_, XK_Shift_L);
  if (shift)
    XTestFakeKeyEvent(dpy_, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  if (shift)
    XTestFakeKeyEvent(dpy_, shiftCode, False, CurrentTime);
  XSync(dpy_, False);
}

void Xvfb::typeText(Window w, const std::string &text) const {
  focus(w);
  for (const char c : text) {
    switch (c) {
    case '\n':
      key(XK_Return);
      break;
    case '\t':
      key(XK_Tab);
      break;
    case '\x1b':
      key(XK_Escape);
      break;
    default:
      key(static_cast<unsigned char>(c)); // printable Latin-1 keysyms equal their codes
    }
  }
}

void Xvfb::chord(unsigned long modifier, unsigned long keysym) const {
  const KeyCode code = XKeysymToKeycode(dpy_, modifier);
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  key(keysym);
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  XSync(dpy_, False);
}

// ---- SelectionOwner ----

SelectionOwner::SelectionOwner(const Xvfb &server, const std::string &selection, std::string bytes)
    : bytes_(std::move(bytes)) {
  dpy_ = XOpenDisplay(server.name().c_str());
  if (!dpy_)
    throw std::runtime_error("cannot open display " + server.name());
  window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  selection_ = XInternAtom(dpy_, selection.c_str(), False);
  XSetSelectionOwner(dpy_, selection_, window_, CurrentTime);
  owns_ = XGetSelectionOwner(dpy_, selection_) == window_;
  thread_ = std::thread([this] { serve(); });
}

SelectionOwner::~SelectionOwner() {
  stop_ = true;
  thread_.join();
  XDestroyWindow(dpy_, window_);
  XCloseDisplay(dpy_);
}

void SelectionOwner::serve() {
  const Atom targets = XInternAtom(dpy_, "TARGETS", False);
  const Atom text[] = {XInternAtom(dpy_, "UTF8_STRING", False), XA_STRING,
                       XInternAtom(dpy_, "TEXT", False)};
  while (!stop_) {
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, 20);
    while (XPending(dpy_)) {
      XEvent event;
      XNextEvent(dpy_, &event);
      if (event.type != SelectionRequest)
        continue;
      const XSelectionRequestEvent &request = event.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.display = dpy_;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.time = request.time;
      // An old client may leave the property out: then it is the target's name.
      const Atom property = request.property != None ? request.property : request.target;
      if (request.target == targets) {
        Atom offered[4] = {targets, text[0], text[1], text[2]};
        XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(offered), 4);
        reply.property = property;
      } else if (std::find(std::begin(text), std::end(text), request.target) != std::end(text)) {
        XChangeProperty(dpy_, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(bytes_.data()),
                        static_cast<int>(bytes_.size()));
        reply.property = property;
      } else {
        reply.property = None;
      }
      XSendEvent(dpy_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
      XFlush(dpy_);
    }
  }
}

// ---- Program ----

pid_t spawn(const std::string &path, std::vector<std::string> args, int deathSignal, int errFd,
            const std::function<void()> &inChild) {
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    dieWithParent(deathSignal);
    if (inChild)
      inChild();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(errFd >= 0 ? errFd : null, 2);
    execvp(path.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

const Target &target() {
  static const Target t = [] {
    Target out;
    const char *exe = std::getenv("ARMVIEW_EXE");
    const char *launcher = std::getenv("ARMVIEW_LAUNCHER");
    out.path = exe && *exe ? exe : ARMVIEW_PATH;
    if (launcher && *launcher)
      out.launcher = launcher;
    else if (exe && *exe)
      out.launcher = "wine";
    else
      out.launcher = ARMVIEW_EMULATOR;
    const std::string name = out.launcher.substr(out.launcher.find_last_of('/') + 1);
    if (name.find("wine") != std::string::npos)
      out.kind = Target::Kind::Wine;
    else if (name.find("qemu") != std::string::npos)
      out.kind = Target::Kind::Emulated;
    return out;
  }();
  return t;
}

bool setWineDpi(int dpi) {
  if (target().kind != Target::Kind::Wine)
    return false;
  const std::string set = target().launcher +
                          " reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d " +
                          std::to_string(dpi) + " /f >/dev/null 2>&1";
  // The server and everything it runs must be gone before the next program starts.
  return std::system(set.c_str()) == 0 &&
         std::system("wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1") == 0;
}

Program::Program(const Xvfb &server, const std::vector<std::string> &args, const std::string &argv0,
                 const std::string &path)
    : server_(server) {
  // Another program (a window manager) is this machine's own: run directly.
  const bool launched = path.empty() && !target().launcher.empty();
  if (launched && !argv0.empty() && !target().argv0CanBeChosen())
    throw std::logic_error("argv[0] cannot be chosen through this launcher");
  char tmpl[] = "/tmp/armview-stderr-XXXXXX";
  const int errFd = mkstemp(tmpl);
  if (errFd < 0)
    throw std::runtime_error("mkstemp failed");
  stderrPath_ = tmpl;

  const std::string program = path.empty() ? target().path : path;
  const std::string file = launched ? target().launcher : program;
  std::vector<std::string> all = {launched || argv0.empty() ? file : argv0};
  if (launched && !argv0.empty())
    all.insert(all.end(), {"-0", argv0}); // qemu's: the program's argv[0]
  if (launched)
    all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  pid_ = spawn(file, all, SIGKILL, errFd, [&] { setenv("DISPLAY", server.name().c_str(), 1); });
  close(errFd);
}

Program::~Program() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(stderrPath_.c_str());
}

Window Program::waitForMainWindow(double timeoutSeconds) {
  // Error reports shown before the main window exists are titled "Error"; every other
  // dialog is transient for the main window.
  Window found = 0;
  waitUntil(
      [&] {
        for (Window w : server_.windowsOf(pid_))
          if (!server_.transientFor(w) && server_.wmName(w) != "Error") {
            found = w;
            return true;
          }
        return false;
      },
      timeoutSeconds);
  return found;
}

bool Program::running() {
  if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_)
    reaped_ = true;
  return !reaped_;
}

bool Program::waitForExit(int *status, double timeoutSeconds) {
  waitUntil([&] { return !running(); }, timeoutSeconds);
  if (reaped_ && status)
    *status = status_;
  return reaped_;
}

std::string Program::stderrText() const {
  std::ifstream in(stderrPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- /proc ----

ProcStat procStat(pid_t pid) {
  ProcStat out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line))
    return out;
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  std::vector<std::string> f;
  while (fields >> field)
    f.push_back(field);
  if (f.size() < 13)
    return out;
  out.state = f[0][0];                                // field 3
  out.cpuTicks = std::stol(f[11]) + std::stol(f[12]); // fields 14 and 15
  return out;
}

IdleSample sampleIdle(pid_t pid, double seconds) {
  IdleSample out;
  const long start = procStat(pid).cpuTicks;
  const int looks = std::max(1, static_cast<int>(seconds * 20));
  for (int i = 0; i < looks; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++out.looks;
    out.asleep += procStat(pid).state == 'S';
  }
  out.cpuTicks = procStat(pid).cpuTicks - start;
  return out;
}

bool asleep(const IdleSample &idle) {
  return target().restsUndisturbed() ? idle.asleep == idle.looks
                                     : idle.asleep * 10 >= idle.looks * 9;
}

} // namespace xh
