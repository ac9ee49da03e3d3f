// The program on a scaled (HiDPI) screen: FLTK 1.4 scales the whole window by a factor,
// from FLTK_SCALING_FACTOR (on Windows: the screen's DPI) at start-up or from Ctrl and +/- at
// run time. The view must be filled at every factor with the same picture, scaled; input maps
// to the same values.
// FLTK 1.3 never scales, so only builds against FLTK 1.4 have this test.
#include "xharness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <X11/keysym.h>

namespace {

using xh::Image;
using xh::isBlack;
using xh::Rect;
using xh::Rgb;
using xh::Window;

const Rgb cyan{0, 255, 255}; // the links' front faces

// What the scale-1 tests measure of the upright arm of the first frame, in view pixels.
struct Measures {
  double centreX = 0;     // of the front faces
  double top = 0;         // top edge of the tip's front face
  double faceWidth[3]{};  // across the tip, middle and base links
  double discWidth[3]{};  // across the tip, middle and base joints' spheres, at their pivots
  double baseCentreY = 0; // the row where the base sphere is widest
  double bottom = 0;      // bottom edge of the base sphere (exclusive)
};

std::ostream &operator<<(std::ostream &out, const Measures &m) {
  return out << "centre x " << m.centreX << ", top " << m.top << ", faces " << m.faceWidth[0] << "/"
             << m.faceWidth[1] << "/" << m.faceWidth[2] << ", discs " << m.discWidth[0] << "/"
             << m.discWidth[1] << "/" << m.discWidth[2] << ", base centre y " << m.baseCentreY
             << ", bottom " << m.bottom;
}

// Width of the span of colour c along row y: from its first pixel to its last.
int spanWidth(const Image &view, Rgb c, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < view.width(); ++x)
    if (view.at(x, y) == c) {
      if (first < 0)
        first = x;
      last = x;
    }
  return first < 0 ? 0 : last + 1 - first;
}

// Rows are those of the scale-1 tests (tests/test_display.cpp), scaled by k.
Measures measure(const Image &view, double k) {
  Measures m;
  const Rect faces = view.bounds([](Rgb c) { return c == cyan; });
  const Rect discs = view.bounds([](Rgb c) { return c == xh::sphereGreen; });
  m.centreX = faces.x + faces.w / 2.0;
  m.top = faces.y;
  m.bottom = discs.y + discs.h;
  const int faceRows[3] = {150, 234, 298}, pivotRows[3] = {201, 265, 324};
  for (int i = 0; i < 3; ++i) {
    m.faceWidth[i] = spanWidth(view, cyan, static_cast<int>(std::lround(faceRows[i] * k)));
    m.discWidth[i] =
        spanWidth(view, xh::sphereGreen, static_cast<int>(std::lround(pivotRows[i] * k)));
  }
  // Below the middle sphere, which ends near row 297 at scale 1.
  int widest = 0, first = 0, last = 0;
  for (int y = static_cast<int>(300 * k); y < view.height(); ++y) {
    const int width = spanWidth(view, xh::sphereGreen, y);
    if (width > widest) {
      widest = width;
      first = y;
    }
    if (width == widest)
      last = y;
  }
  m.baseCentreY = (first + last) / 2.0;
  return m;
}

// Every measure of `scaled` is k times that of `plain`, within a pixel or two.
void expectScaled(const Measures &scaled, const Measures &plain, double k) {
  SCOPED_TRACE(::testing::Message() << "at " << k << ": " << scaled << "; at 1: " << plain);
  constexpr double tol = 2;
  EXPECT_NEAR(scaled.centreX, k * plain.centreX, tol);
  EXPECT_NEAR(scaled.top, k * plain.top, tol);
  EXPECT_NEAR(scaled.bottom, k * plain.bottom, tol);
  EXPECT_NEAR(scaled.baseCentreY, k * plain.baseCentreY, tol);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(scaled.faceWidth[i], k * plain.faceWidth[i], tol) << "link " << i;
    EXPECT_NEAR(scaled.discWidth[i], k * plain.discWidth[i], tol) << "joint " << i;
  }
}

// A scaled rectangle as the toolkit lays it out: each edge rounded on its own.
Rect scaledRect(const Rect &r, double k) {
  const auto round = [k](int v) { return static_cast<int>(std::floor(v * k + 0.5)); };
  return {round(r.x), round(r.y), round(r.x + r.w) - round(r.x), round(r.y + r.h) - round(r.y)};
}

// Sizes and places of scaled windows, which the toolkit may round either way.
bool near(const Rect &seen, const Rect &expected) {
  return std::abs(seen.x - expected.x) <= 1 && std::abs(seen.y - expected.y) <= 1 &&
         std::abs(seen.w - expected.w) <= 1 && std::abs(seen.h - expected.h) <= 1;
}

// Windows scales by the screen's DPI (96 at 100 %): under Wine, the prefix's LogPixels is set
// to the factor's DPI, as a user sets the display's scale, instead of FLTK_SCALING_FACTOR.
// Changing it restarts Wine's server, so it is only set when it changes.
int windowsDpi = 0; // as last set; unknown at first: a fresh prefix has none

bool scaleWindowsScreen(const std::string &factor) {
  int &current = windowsDpi;
  const int dpi = static_cast<int>(std::lround(96 * (factor.empty() ? 1 : std::stod(factor))));
  if (dpi != current && !xh::setWineDpi(dpi))
    return false;
  current = dpi;
  return true;
}

// The program started at a scale factor (none for an empty one), shown as a user would wait
// for it: the view's window made and the arm drawn in it. Natively through
// FLTK_SCALING_FACTOR; under Wine through the screen's DPI.
class Session {
public:
  Session(const xh::Xvfb &server, const std::string &factor) : server(server) {
    if (xh::target().scaledByScreenDpi()) {
      if (!scaleWindowsScreen(factor))
        ADD_FAILURE() << "cannot set Wine's DPI for factor " << factor;
      app = std::make_unique<xh::Program>(server);
      main = app->waitForMainWindow();
      return;
    }
    const char *before = std::getenv("FLTK_SCALING_FACTOR");
    const std::string saved = before ? before : "";
    if (factor.empty())
      unsetenv("FLTK_SCALING_FACTOR");
    else
      setenv("FLTK_SCALING_FACTOR", factor.c_str(), 1);
    app = std::make_unique<xh::Program>(server);
    if (before)
      setenv("FLTK_SCALING_FACTOR", saved.c_str(), 1);
    else
      unsetenv("FLTK_SCALING_FACTOR");
    main = app->waitForMainWindow();
  }

  // The view's window as it lies now in the main window; empty while there is none. Under
  // Wine, which draws it into the main window's X window, where its picture lies.
  Rect viewRect() const {
    if (!xh::target().viewHasOwnXWindow())
      return xh::findView(server.capture(main));
    const std::vector<Window> kids = server.children(main);
    return kids.size() == 1 ? server.geometry(kids[0]) : Rect{};
  }
  // Waits until the main window has the given size and the view, at its place, shows the
  // arm and holds still; returns that picture (empty on timeout).
  Image settledView(const Rect &windowSize, const Rect &view) const {
    Image still;
    xh::waitUntil([&] {
      const Rect g = server.geometry(main), v = viewRect();
      // After a rescale the toolkit shows the new factor for a second in a window of its
      // own, over the middle of the screen.
      const auto alone = [&] { return server.windowsOf(app->pid()).size() == 1; };
      if (!near({0, 0, g.w, g.h}, windowSize) || !near(v, view) || !alone() ||
          !xh::drawn(server.capture(main, v)))
        return false;
      still = server.captureWhenStill(main, v);
      return xh::drawn(still) && still.width() == v.w && alone();
    });
    return still;
  }

  // Presses Ctrl and a key, as a user asks the toolkit to rescale.
  void ctrlKey(unsigned long keysym) const {
    server.focus(main);
    server.chord(XK_Control_L, keysym);
  }

  const xh::Xvfb &server;
  std::unique_ptr<xh::Program> app;
  Window main = 0;
};

const Rect windowAtOne{0, 0, 775, 512};

// A screen that holds the window at scale 2 (1550x1024): the X server reads back only what
// lies on the screen.
xh::XvfbOptions bigScreen() {
  xh::XvfbOptions options;
  options.width = 1800;
  options.height = 1200;
  return options;
}

class HiDpi : public ::testing::Test {
protected:
  // The arm at scale 1, measured once for every test.
  static void SetUpTestSuite() {
    xh::Xvfb server(bigScreen());
    Session plain(server, "");
    ASSERT_NE(plain.main, 0u) << plain.app->stderrText();
    const Image view = plain.settledView(windowAtOne, xh::displayArea);
    ASSERT_TRUE(xh::drawn(view)) << "the arm was not drawn at scale 1";
    atOne = new Measures(measure(view, 1));
  }
  static void TearDownTestSuite() {
    delete atOne;
    atOne = nullptr;
    // The prefix is shared with the other tests under Wine: leave it at 100 %.
    if (xh::target().scaledByScreenDpi() && windowsDpi != 96) {
      EXPECT_TRUE(scaleWindowsScreen(""));
    }
  }
  void SetUp() override { ASSERT_NE(atOne, nullptr) << "no measures at scale 1"; }

  static Measures *atOne;
  xh::Xvfb server{bigScreen()};
};

Measures *HiDpi::atOne = nullptr;

TEST_F(HiDpi, StartedScaledTheViewIsFilledWithTheSamePictureScaled) {
  const struct {
    const char *factor;
    double k;
  } cases[] = {{"2", 2}, {"1.5", 1.5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("FLTK_SCALING_FACTOR=") + c.factor);
    Session session(server, c.factor);
    ASSERT_NE(session.main, 0u) << session.app->stderrText();
    const Rect window = scaledRect(windowAtOne, c.k), view = scaledRect(xh::displayArea, c.k);
    const Image shown = session.settledView(window, view);
    ASSERT_TRUE(xh::drawn(shown)) << "window " << session.server.geometry(session.main) << ", view "
                                  << session.viewRect();
    expectScaled(measure(shown, c.k), *atOne, c.k);
  }
}

TEST_F(HiDpi, AtTwoTheWindowAndTheViewAreTwiceTheSize) {
  Session session(server, "2");
  ASSERT_NE(session.main, 0u) << session.app->stderrText();
  EXPECT_TRUE(xh::waitUntil([&] {
    const Rect g = server.geometry(session.main);
    return g.w == 1550 && g.h == 1024 && session.viewRect() == Rect{580, 60, 904, 904};
  })) << "window "
      << server.geometry(session.main) << ", view " << session.viewRect();
}

TEST_F(HiDpi, RescaledAtRunTimeTheViewStaysFilledWithTheSamePicture) {
  Session session(server, "");
  ASSERT_NE(session.main, 0u) << session.app->stderrText();
  const Image first = session.settledView(windowAtOne, xh::displayArea);
  ASSERT_TRUE(xh::drawn(first));

  // The toolkit's steps up from 1 are 1.1, 1.2, 4/3, 1.5, 1.7 and 2; the picture is checked
  // at each, and at 1 again on the way back down.
  const double up[] = {1.1, 1.2, 4.0 / 3, 1.5, 1.7, 2};
  for (double k : up) {
    SCOPED_TRACE("Ctrl and + to " + std::to_string(k));
    session.ctrlKey(XK_plus);
    const Image shown =
        session.settledView(scaledRect(windowAtOne, k), scaledRect(xh::displayArea, k));
    ASSERT_TRUE(xh::drawn(shown)) << "window " << server.geometry(session.main) << ", view "
                                  << session.viewRect();
    expectScaled(measure(shown, k), *atOne, k);
  }
  for (int press = 0; press < 6; ++press)
    session.ctrlKey(XK_minus);
  const Image back = session.settledView(windowAtOne, xh::displayArea);
  ASSERT_TRUE(xh::drawn(back)) << "window " << server.geometry(session.main);
  expectScaled(measure(back, 1), *atOne, 1);
}

TEST_F(HiDpi, ASliderDragAtTwoGivesTheSameValueAsAtOne) {
  // The "Angle Z" knob dragged 30 pixels down its track at scale 1, and the same distance at
  // scale 2 (60 device pixels): the arm must end in the same pose, seen twice the size.
  const struct {
    const char *factor;
    double k;
  } scales[] = {{"", 1}, {"2", 2}};
  Rect turned[2];
  for (int i = 0; i < 2; ++i) {
    const double k = scales[i].k;
    SCOPED_TRACE("scale " + std::to_string(k));
    Session session(server, scales[i].factor);
    ASSERT_NE(session.main, 0u) << session.app->stderrText();
    const Rect view = scaledRect(xh::displayArea, k);
    ASSERT_TRUE(xh::drawn(session.settledView(scaledRect(windowAtOne, k), view)));
    const int x = static_cast<int>(212 * k), y = static_cast<int>(132 * k);
    server.drag(session.main, x, y, x, y + static_cast<int>(30 * k));
    // The easing's end: the arm at rest, no longer upright.
    ASSERT_TRUE(xh::waitUntilAtRest(session.app->pid(), 120)) << "the loop never blocked";
    const Image shown = server.captureWhenStill(session.main, view);
    ASSERT_TRUE(xh::drawn(shown) && measure(shown, k).top > k * atOne->top + 10)
        << "the arm did not turn";
    turned[i] = shown.bounds([](Rgb c) { return !isBlack(c); });
  }
  const Rect &one = turned[0], &two = turned[1];
  SCOPED_TRACE(::testing::Message() << "at 1: " << one << "; at 2: " << two);
  EXPECT_NEAR(two.x, 2 * one.x, 3);
  EXPECT_NEAR(two.y, 2 * one.y, 3);
  EXPECT_NEAR(two.w, 2 * one.w, 3);
  EXPECT_NEAR(two.h, 2 * one.h, 3);
}

} // namespace
