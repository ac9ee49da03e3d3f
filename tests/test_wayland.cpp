// The program in a Wayland session: a client of a real compositor (weston, nested in a
// private Xvfb), looked at on weston's screen and driven with real input through it.
#include "wlharness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using xh::displayArea;
using xh::Image;
using xh::Rect;
using xh::Rgb;

bool exitedWithZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

struct Point {
  int x, y;
};
// In the window's client area, as on X11.
constexpr Point angleYKnob{78, 95}, addJoint{75, 14}, removeJoint{205, 14};

// One run of the program under its own weston, shown as a user would wait for it: the
// window on the screen with the arm drawn in its view.
class Session {
public:
  explicit Session(bool withX11Display, const std::vector<std::string> &env = {})
      : x11Before(weston.x11().children(weston.x11().root())), app(weston, withX11Display, env) {
    xh::waitUntil([&] {
      window = wh::findMainWindow(weston.capture());
      return !window.empty() && wh::showsArm(view());
    });
  }

  Rect viewOnScreen() const {
    return {window.x + displayArea.x, window.y + displayArea.y, displayArea.w, displayArea.h};
  }
  Image view() const { return weston.x11().capture(weston.screen(), viewOnScreen()); }
  Image viewWhenStill(double timeoutSeconds) const {
    return weston.x11().captureWhenStill(weston.screen(), viewOnScreen(), timeoutSeconds);
  }
  void click(Point p) const { weston.x11().click(weston.screen(), window.x + p.x, window.y + p.y); }
  void drag(Point from, Point to) const {
    weston.x11().drag(weston.screen(), window.x + from.x, window.y + from.y, window.x + to.x,
                      window.y + to.y);
  }
  void type(const std::string &keys) const { weston.x11().typeText(weston.screen(), keys); }

  void expectExitZero(const char *after) {
    int status = -1;
    ASSERT_TRUE(app.waitForExit(&status)) << after << " did not end the program";
    EXPECT_TRUE(exitedWithZero(status)) << "wait status " << status << "\n" << app.stderrText();
  }

  std::string why() const { return app.stderrText() + "\nweston:\n" + weston.log(); }

  wh::Weston weston;
  const std::vector<xh::Window> x11Before;
  wh::Client app;
  Rect window;
};

// The loop must block in the toolkit when it has nothing to draw: asleep at every look and
// next to no processor time over about a second (a spinning loop uses all 100 ticks).
void expectBlocked(pid_t pid) {
  const xh::IdleSample idle = xh::sampleIdle(pid, 1.0);
  EXPECT_EQ(idle.asleep, idle.looks) << "the program ran instead of waiting for events";
  EXPECT_LT(idle.cpuTicks, 5);
}

// A desktop session usually has both: a Wayland compositor and Xwayland for older programs.
// The program must be a Wayland client either way.
class WithAndWithoutX11 : public ::testing::TestWithParam<bool> {};

TEST_P(WithAndWithoutX11, DrawsEasesToTheDraggedValueThenSleepsAndEscapeEnds) {
  Session s(GetParam());
  ASSERT_FALSE(s.window.empty()) << "no window with a drawn arm on weston's screen\n" << s.why();
  EXPECT_TRUE(s.weston.x11().windowsOf(s.app.pid()).empty()) << "an X window of the program";
  EXPECT_EQ(s.weston.x11().children(s.weston.x11().root()), s.x11Before)
      << "a new window on the X server";

  // Down the track is toward 360: the arm turns about its upright axis, one small step a
  // frame, until it holds still at the new angle.
  const Image upright = s.view();
  s.drag(angleYKnob, {angleYKnob.x, angleYKnob.y + 20});
  EXPECT_TRUE(xh::waitUntil([&] { return s.view() != upright; })) << "the arm did not turn";
  const Image turned = s.viewWhenStill(120);
  EXPECT_NE(turned, upright);
  EXPECT_TRUE(wh::showsArm(turned));
  EXPECT_EQ(s.view(), turned) << "the easing did not end";

  expectBlocked(s.app.pid());
  // The slider has the focus; it does not take Escape.
  s.type("\x1b");
  s.expectExitZero("Escape");
}

INSTANTIATE_TEST_SUITE_P(Wayland, WithAndWithoutX11, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "DisplayAlsoSet" : "WaylandOnly";
                         });

// The desktop matches a window to its desktop entry (armview.desktop) by the application id.
TEST(Wayland, ApplicationIdIsTheProgramName) {
  Session s(false, {"WAYLAND_DEBUG=client"});
  ASSERT_FALSE(s.window.empty()) << s.why();
  const std::string log = s.app.stderrText();
  const size_t at = log.find(".set_app_id(");
  ASSERT_NE(at, std::string::npos) << "no application id set";
  EXPECT_EQ(log.substr(at, log.find('\n', at) - at), ".set_app_id(\"armview\")");
}

} // namespace
