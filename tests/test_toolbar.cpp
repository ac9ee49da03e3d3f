// The toolbar commands as a user runs them: buttons clicked and dialogs answered with real
// input through a private X server, the results read back from the screen.
#include "xharness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using xh::black;
using xh::displayArea;
using xh::drawn;
using xh::Image;
using xh::isBlack;
using xh::Rect;
using xh::Rgb;
using xh::Window;

const Rect panelInside{32, 32, 227, 448}; // within the slider panel's frame
const Rgb cyan{0, 255, 255};              // the front faces of the links

// Toolbar buttons, at their centres.
struct Point {
  int x, y;
};
constexpr Point addJoint{75, 14}, removeJoint{205, 14}, zoomOut{507, 14}, zoomIn{525, 14};

// A joint slider with its readout and, below it, its label.
Rect sliderWithLabel(int cell) {
  const int x = 60 + 67 * (cell % 3), y = 60 + 150 * (cell / 3);
  return {x - 14, y, 65, 140};
}

// Where the view's camera puts a point of the model at zoom s: eye at (0.5, 2.5, 12)
// looking down -Z, a frustum 2 wide at distance 2, over 452 pixels. The zoom scales the
// model about its origin.
double viewRow(double y, double z, double s) {
  return 226 - 226 * 2 * (s * y - 2.5) / (12 - s * z);
}
double viewColumn(double x, double z, double s) {
  return 226 + 226 * 2 * (s * x - 0.5) / (12 - s * z);
}

// The top of an upright arm is the top edge of its last front face (z = 1).
int topRow(const Image &view) {
  return view.bounds([](Rgb c) { return !isBlack(c); }).y;
}
// Right edge of the front face, just below the top where no joint disc is in the way.
int faceRightEdge(const Image &view) {
  const Rect top = view.crop({0, topRow(view), 452, 8}).bounds([](Rgb c) { return c == cyan; });
  return top.x + top.w;
}
bool near(double measured, double expected) { return std::fabs(measured - expected) <= 1; }

// Typed into a dialog in place of keys: click its Cancel button.
const std::string clickCancel = "<Cancel>";

// One run of the program on the test's server, shown as a user would wait for it: the
// first frame drawn and the last initial slider's knob ("Angle Z", at 0) in place.
class Session {
public:
  explicit Session(xh::Xvfb &server) : server(server), app(server) {
    main = app.waitForMainWindow();
    if (main)
      xh::waitUntil([&] {
        const std::vector<Rect> raised = xh::raisedBoxes(window());
        return std::find(raised.begin(), raised.end(), Rect{196, 124, 33, 17}) != raised.end() &&
               drawn(view());
      });
  }
  Image view() const { return server.capture(main, displayArea); }
  Image window() const { return server.capture(main); }
  void click(Point p) const { server.click(main, p.x, p.y); }
  std::vector<Window> windows() const { return server.windowsOf(app.pid()); }

  // Answers the dialogs that the last click opens, one after the other: each answer goes
  // to the next new dialog of the program, which must then close.
  void answer(const std::vector<std::string> &answers) {
    std::vector<Window> seen = {main};
    for (const std::string &keys : answers) {
      SCOPED_TRACE("answer " + std::to_string(seen.size()));
      const Window dialog = server.waitForNewWindow(app.pid(), seen);
      ASSERT_NE(dialog, 0u) << "no dialog opened";
      EXPECT_EQ(server.transientFor(dialog), main);
      seen.push_back(dialog);
      if (keys == clickCancel) {
        const std::vector<Rect> buttons = server.waitForButtons(dialog);
        ASSERT_FALSE(buttons.empty());
        const Rect &cancel = buttons.back();
        server.click(dialog, cancel.x + cancel.w / 2, cancel.y + cancel.h / 2);
      } else {
        server.typeText(dialog, keys);
      }
      ASSERT_TRUE(server.waitUntilGone(dialog)) << "the dialog stayed open";
    }
  }

  xh::Xvfb &server;
  xh::Program app;
  Window main = 0;
};

class Toolbar : public ::testing::Test {
protected:
  xh::Xvfb server;
};

TEST_F(Toolbar, AddJointAppendsTheChosenKindWithItsSliderInTheNextCell) {
  struct Case {
    const char *name;
    std::vector<std::string> answers; // length, angle Z, angle Y, kind
    int twinCell;                     // the initial slider that the new one must look like
    double armLength;
  };
  const Case cases[] = {
      {"Enter at the kind dialog adds a hinge", {"2\n", "0\n", "0\n", "\n"}, 2, 4.9 + 2},
      {"Escape at the kind dialog adds a prismatic joint",
       {"1.6\n", "0\n", "0\n", "\x1b"},
       1,
       4.9 + 1.6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Session session(server);
    ASSERT_NE(session.main, 0u) << session.app.stderrText();
    session.click(addJoint);
    ASSERT_NO_FATAL_FAILURE(session.answer(c.answers));

    // A hinge at 0 looks like "Angle Z" at 0.00; a prismatic joint of length 1.6 like
    // "Length" at 1.60: same label, readout and knob, one cell further on.
    const auto sameSlider = [&] {
      const Image shot = session.window();
      return shot.crop(sliderWithLabel(3)) == shot.crop(sliderWithLabel(c.twinCell));
    };
    EXPECT_TRUE(xh::waitUntil(sameSlider)) << "no such slider in cell 3";
    const double top = viewRow(c.armLength, 1, 1);
    EXPECT_TRUE(xh::waitUntil([&] { return near(topRow(session.view()), top); }))
        << "arm top at " << topRow(session.view()) << ", not " << top;
    EXPECT_EQ(session.windows(), std::vector<Window>{session.main});
  }
}

// A command that is abandoned ends at once: no further dialog, no new slider, the same arm.
// That no dialog is left open shows when a click on "+" reaches the main window (a modal
// dialog would take it) and zooms the unchanged arm.
TEST_F(Toolbar, AbandonedAddJointChangesNothing) {
  struct Case {
    const char *name;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"Escape at the second prompt", {"2\n", "\x1b"}},
      {"Cancel at the third prompt", {"2\n", "0\n", clickCancel}},
      {"-5 typed over the first preset", {"-5\n"}},
      {"-5 typed over the second preset", {"2\n", "-5\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Session session(server);
    ASSERT_NE(session.main, 0u) << session.app.stderrText();
    const Image emptyCell = session.window().crop(sliderWithLabel(3));
    session.click(addJoint);
    ASSERT_NO_FATAL_FAILURE(session.answer(c.answers));

    session.click(zoomIn);
    const double zoomedTop = viewRow(4.9, 1, 1.1);
    xh::waitUntil(
        [&] { return near(topRow(session.view()), zoomedTop) || session.windows().size() > 1; });
    EXPECT_EQ(session.windows(), std::vector<Window>{session.main}) << "a dialog is still open";
    EXPECT_TRUE(near(topRow(session.view()), zoomedTop))
        << "arm top at " << topRow(session.view()) << ", not " << zoomedTop;
    EXPECT_EQ(session.window().crop(sliderWithLabel(3)), emptyCell) << "a slider was added";
  }
}

TEST_F(Toolbar, RemoveJointEmptiesTheChainThenSaysThereIsNothingToRemove) {
  Session session(server);
  ASSERT_NE(session.main, 0u) << session.app.stderrText();
  for (int i = 0; i < 3; ++i) {
    const Image before = session.view();
    session.click(removeJoint);
    ASSERT_TRUE(xh::waitUntil([&] { return session.view() != before; })) << "click " << i + 1;
  }
  EXPECT_TRUE(xh::waitUntil([&] {
    return session.view().count([](Rgb c) { return !isBlack(c); }) == 0;
  })) << "the view is not black";
  EXPECT_TRUE(xh::waitUntil([&] {
    const Image shot = session.window();
    const Rgb grey = xh::background(shot);
    return shot.crop(panelInside).count([&](Rgb c) { return c != grey; }) == 0;
  })) << "a slider is left in the panel";

  session.click(removeJoint);
  const Window message = server.waitForNewWindow(session.app.pid(), {session.main});
  ASSERT_NE(message, 0u) << "no message";
  EXPECT_EQ(server.transientFor(message), session.main);
  const std::vector<Rect> buttons = server.waitForButtons(message);
  ASSERT_EQ(buttons.size(), 1u) << "a message has one button, Close";
  server.click(message, buttons[0].x + buttons[0].w / 2, buttons[0].y + buttons[0].h / 2);
  EXPECT_TRUE(server.waitUntilGone(message));
  EXPECT_TRUE(xh::waitUntil([&] {
    return session.view().count([](Rgb c) { return !isBlack(c); }) == 0;
  })) << "the view is not black once the message has gone";
}

TEST_F(Toolbar, ZoomScalesTheModelAboutItsOriginAtTheNextDraw) {
  Session session(server);
  ASSERT_NE(session.main, 0u) << session.app.stderrText();
  ASSERT_TRUE(near(topRow(session.view()), viewRow(4.9, 1, 1)));

  // "+" then "-", each drawn before the next press: 1.1, then 1.1 x 0.9 = 0.99.
  const struct {
    Point button;
    double scale;
  } steps[] = {{zoomIn, 1.1}, {zoomOut, 0.99}};
  for (const auto &step : steps) {
    SCOPED_TRACE("scale " + std::to_string(step.scale));
    session.click(step.button);
    const double top = viewRow(4.9, 1, step.scale);
    EXPECT_TRUE(xh::waitUntil([&] { return near(topRow(session.view()), top); }))
        << "arm top at " << topRow(session.view()) << ", not " << top;
    const Image view = session.view();
    EXPECT_TRUE(near(faceRightEdge(view), viewColumn(1, 1, step.scale)))
        << "face edge at " << faceRightEdge(view) << ", not " << viewColumn(1, 1, step.scale);
  }
}

} // namespace
