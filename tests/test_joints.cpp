// The joint model with real value sliders, none of them shown: no display is needed.
#include "constants.h"
#include "joints.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Slider.H>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// One angle step, shortened for the tables below. Their expected values hold for an angStep from
// 0.05 up to but not including 0.1: from 0 towards 0.1 the first call must fall short and the
// second must arrive.
constexpr double a = angStep;

// In VJoint's constructor order: angle Y, angle Z, length.
struct State {
  // VJoint takes its values in this order, but the Joint kinds take length first, then angle Y and
  // angle Z. All are plain doubles, so the compiler does not notice a mix-up.
  double angleY, angleZ, length;
};

std::ostream &operator<<(std::ostream &out, const State &s) {
  return out << "(Y " << s.angleY << ", Z " << s.angleZ << ", length " << s.length << ")";
}

// A plain == would fail on two NaNs, which some easing cases expect to see unchanged. It also
// means that -0 and 0 count as the same.
bool same(double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; }

// Exact comparison, with a NaN matching a NaN.
::testing::AssertionResult drawnAs(const VJoint &v, const State &want) {
  // Returns an AssertionResult rather than a bool so that a failed EXPECT_TRUE prints both states
  // in full.
  const State got{v.getAngleY(), v.getAngleZ(), v.getLength()};
  if (same(got.angleY, want.angleY) && same(got.angleZ, want.angleZ) &&
      same(got.length, want.length))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "drawn " << got << ", expected " << want;
}

// The joint built on the slider takes it over and deletes it, so callers never delete it
// themselves. Without a parent argument the slider joins the toolkit's current group, if there is
// one; that is why Chain ends its group before making any.
Fl_Value_Slider *newSlider(Fl_Group *parent = nullptr) {
  Fl_Value_Slider *slider = new Fl_Value_Slider(0, 0, sliderWidth, sliderLength);
  if (parent)
    parent->add(slider);
  return slider;
}

// A joint whose drawn state starts away from its targets.
std::unique_ptr<Joint> easing(const State &target, const State &drawn) {
  std::unique_ptr<Joint> joint(
      new RotaryY(newSlider(), target.length, target.angleY, target.angleZ, nullptr));
  // A new joint is drawn at its targets and would have nothing to ease. Replacing its VJoint opens
  // the gap between drawn state and targets that closer() then works on.
  joint->vjoint.reset(new VJoint(drawn.angleY, drawn.angleZ, drawn.length));
  return joint;
}

// One row of the easing table. afterEachCall holds the drawn state expected after the first call
// of closer(), the second and so on, so its size is also the number of calls made. A repeated last
// entry checks that a further call changes nothing.
struct EasingCase {
  const char *name;
  State target;
  State drawn;
  std::vector<State> afterEachCall;
  bool upToDateAtEnd;
};

TEST(Easing, StepsOneComponentAtATimeAndArrivesExactly) {
  // The huge values test steps that rounding swallows: doubles near 1e20 lie 16384 apart, so
  // adding 0.001 gives the same number again and easing by steps would never end. Such a component
  // must land on its target in one call. An infinite target differs: from 0 the steps still add
  // up, so the value keeps growing and the joint never becomes up to date.
  const EasingCase cases[] = {
      {"angle Y rises, last step cut short",
       {0.1, 0, 0},
       {0, 0, 0},
       {{a, 0, 0}, {0.1, 0, 0}, {0.1, 0, 0}},
       true},
      {"angle closer than one step arrives in one call",
       {10.03, 0, 0},
       {10, 0, 0},
       {{10.03, 0, 0}},
       true},
      {"length closer than one step arrives in one call",
       {0, 0, 1.0005},
       {0, 0, 1},
       {{0, 0, 1.0005}},
       true},
      {"angle Y falls, last step cut short",
       {0, 0, 0},
       {0.1, 0, 0},
       {{0.1 - a, 0, 0}, {0, 0, 0}},
       true},
      {"Y, then Z, then length",
       {a, -a, 0.002},
       {0, 0, 0},
       {{a, 0, 0}, {a, -a, 0}, {a, -a, 0.001}, {a, -a, 0.002}, {a, -a, 0.002}},
       true},
      {"NaN target skipped, later components still ease",
       {nan, 0.1, 0.001},
       {0, 0, 0},
       {{0, a, 0}, {0, 0.1, 0}, {0, 0.1, 0.001}, {0, 0.1, 0.001}},
       false},
      {"NaN drawn value skipped",
       {1, 1, 0.001},
       {1, nan, 0},
       {{1, nan, 0.001}, {1, nan, 0.001}},
       false},
      {"drawn value too large for a step jumps to the target",
       {0, 0, 0},
       {1e300, 0, 0},
       {{0, 0, 0}},
       true},
      {"drawn value too small for a step jumps to the target",
       {0, 0, 0},
       {0, -1e300, 0},
       {{0, 0, 0}},
       true},
      {"target beyond a step's reach is reached at once",
       {0, 0, 2e20},
       {0, 0, 1e20},
       {{0, 0, 2e20}},
       true},
      {"infinite drawn value jumps to the target", {0, 0, 1}, {0, 0, -inf}, {{0, 0, 1}}, true},
      {"infinite target gains one step per call",
       {inf, 0, 0},
       {0, 0, 0},
       {{a, 0, 0}, {a + a, 0, 0}},
       false},
  };
  for (const EasingCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Joint> joint = easing(c.target, c.drawn);
    for (size_t call = 0; call < c.afterEachCall.size(); ++call) {
      // A call moves at most one component, the first in the order Y, Z, length that can still
      // move. For the targets (a, -a, 0.002) that makes four calls: one for Y, one for Z and two
      // of 0.001 for the length.
      joint->vjoint->closer(joint.get());
      EXPECT_TRUE(drawnAs(*joint->vjoint, c.afterEachCall[call])) << "after call " << call + 1;
    }
    // Rows with a NaN stay false here although closer() has nothing left to move, because a NaN
    // never equals its target.
    EXPECT_EQ(joint->upToDate(), c.upToDateAtEnd);
  }
}

// The component to move is chosen afresh in each call. Angle Z has made one of its steps when Y
// gets a new target; Z then waits at a until Y has reached 0.1, and goes on to a + a.
TEST(Easing, NewAngleYTargetInterruptsAngleZ) {
  std::unique_ptr<Joint> joint = easing({0, 0.2, 0}, {0, 0, 0});
  joint->vjoint->closer(joint.get());
  ASSERT_TRUE(drawnAs(*joint->vjoint, {0, a, 0}));

  // Setting the value from code does not run the slider's callback, so the target changes only
  // with the update() that follows.
  joint->valuator->value(0.1);
  joint->update(); // a RotaryY: the slider drives angle Y
  const State expected[] = {{a, a, 0}, {0.1, a, 0}, {0.1, a + a, 0}};
  for (const State &s : expected) {
    joint->vjoint->closer(joint.get());
    EXPECT_TRUE(drawnAs(*joint->vjoint, s));
  }
}

// Starts from targets that a double holds exactly and moves one drawn component by the smallest
// possible amount. A comparison with a tolerance would fail these rows.
TEST(Joint, UpToDateIsExactEquality) {
  const struct {
    const char *name;
    State drawn;
    bool upToDate;
  } cases[] = {
      {"equal", {20, 30, 1.5}, true},
      {"angle Y one ulp off", {std::nextafter(20.0, 21.0), 30, 1.5}, false},
      {"angle Z one ulp off", {20, std::nextafter(30.0, 29.0), 1.5}, false},
      {"length one ulp off", {20, 30, std::nextafter(1.5, 2.0)}, false},
      {"angle Z is NaN", {20, nan, 1.5}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(easing({20, 30, 1.5}, c.drawn)->upToDate(), c.upToDate);
  }
  EXPECT_TRUE(easing({0, 0, 0}, {-0.0, -0.0, -0.0})->upToDate()) << "-0 equals 0";
  EXPECT_FALSE(easing({nan, 0, 0}, {nan, 0, 0})->upToDate()) << "NaN equals nothing";
}

// A constructor has no address to store in a table. This wrapper gives the three kinds one
// function type, so that a row can name its kind. The joint it returns has no successor and
// belongs to the caller.
template <class Kind>
Joint *make(Fl_Valuator *slider, double length, double angleY, double angleZ) {
  return new Kind(slider, length, angleY, angleZ, nullptr);
}

TEST(Joint, EachKindSetsUpItsSlider) {
  // The rows beyond the range check that the start value is not clamped: a length of 12 stays 12
  // on a slider of 0 to 10, and so does the joint's target.
  const struct {
    const char *name;
    Joint *(*make)(Fl_Valuator *, double, double, double);
    State target;
    double minimum, maximum, value;
  } cases[] = {
      {"Prismatic", make<Prismatic>, {20, 30, 1.5}, 0, 10, 1.5},
      {"RotaryY", make<RotaryY>, {20, 30, 1.5}, 0, 360, 20},
      {"RotaryZ", make<RotaryZ>, {20, -30, 1.5}, -127, 127, -30},
      {"Prismatic beyond its range", make<Prismatic>, {0, 0, 12}, 0, 10, 12},
      {"RotaryY beyond its range", make<RotaryY>, {400, 0, 1}, 0, 360, 400},
      {"RotaryZ beyond its range", make<RotaryZ>, {0, -200, 1}, -127, 127, -200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fl_Value_Slider *slider = newSlider();
    // Set beforehand so that the later check of changed() passes only if building the joint clears
    // the flag.
    slider->set_changed();
    std::unique_ptr<Joint> joint(c.make(slider, c.target.length, c.target.angleY, c.target.angleZ));

    EXPECT_EQ(joint->valuator, slider);
    EXPECT_EQ(slider->minimum(), c.minimum);
    EXPECT_EQ(slider->maximum(), c.maximum);
    EXPECT_EQ(slider->value(), c.value);
    EXPECT_FALSE(slider->changed());

    EXPECT_EQ(joint->getLength(), c.target.length);
    EXPECT_EQ(joint->getAngleY(), c.target.angleY);
    EXPECT_EQ(joint->getAngleZ(), c.target.angleZ);
    EXPECT_TRUE(drawnAs(*joint->vjoint, c.target)) << "drawn state starts at the targets";
    EXPECT_TRUE(joint->upToDate());
    joint->vjoint->closer(joint.get());
    EXPECT_TRUE(drawnAs(*joint->vjoint, c.target)) << "a settled joint does not move";
  }
}

TEST(Joint, UpdateCopiesTheSliderIntoTheDrivenTargetOnly) {
  const struct {
    const char *name;
    Joint *(*make)(Fl_Valuator *, double, double, double);
    State after;
  } cases[] = {
      {"Prismatic", make<Prismatic>, {20, 30, 7}},
      {"RotaryY", make<RotaryY>, {7, 30, 1.5}},
      {"RotaryZ", make<RotaryZ>, {20, 7, 1.5}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Joint> joint(c.make(newSlider(), 1.5, 20, 30));
    // 7 differs from all three starting values (1.5, 20 and 30), so a copy into the wrong target
    // would show.
    joint->valuator->value(7);
    joint->update();
    EXPECT_EQ(joint->getLength(), c.after.length);
    EXPECT_EQ(joint->getAngleY(), c.after.angleY);
    EXPECT_EQ(joint->getAngleZ(), c.after.angleZ);
    EXPECT_TRUE(drawnAs(*joint->vjoint, {20, 30, 1.5})) << "the drawn state eases later";
    EXPECT_FALSE(joint->upToDate());
  }
}

// The text is rounded, not cut: 359.999 appears as 360.00.
TEST(Joint, StrFormatsEachTargetWithTwoDecimals) {
  const struct {
    State target;
    const char *text;
  } cases[] = {
      {{0, 0, 1.5}, "Length: 1.50 AngleY: 0.00 AngleZ: 0.00"},
      {{359.999, -127, 0}, "Length: 0.00 AngleY: 360.00 AngleZ: -127.00"},
      {{0, 0, 1e20}, "Length: 100000000000000000000.00 AngleY: 0.00 AngleZ: 0.00"},
  };
  for (const auto &c : cases) {
    std::unique_ptr<Joint> joint(
        new RotaryZ(newSlider(), c.target.length, c.target.angleY, c.target.angleZ, nullptr));
    EXPECT_EQ(joint->str(), c.text);
  }

  // No fixed buffer: all 301 digits of 1e300 before the point.
  RotaryZ wide(newSlider(), 1e300, 0, 0, nullptr);
  const std::string text = wide.str();
  const std::string tail = ".00 AngleY: 0.00 AngleZ: 0.00";
  // 8 characters of label, 301 digits and a tail of 29 make 338. The digits after the first are
  // not compared, because the double nearest to 1e300 is not exactly a 1 followed by zeros.
  EXPECT_EQ(text.size(), std::string("Length: ").size() + 301 + tail.size());
  EXPECT_EQ(text.compare(0, 9, "Length: 1"), 0) << text;
  EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text;
}

// A chain base -> middle -> tip whose sliders sit in a group, as in the main window.
class Chain : public ::testing::Test {
protected:
  Chain() {
    group.end(); // a new group collects every widget made after it until end()
    // Built from the tip backwards, since a joint is given its successor when it is constructed.
    tip = new RotaryZ(newSlider(&group), 1.8, 0, 0, nullptr);
    middle = new Prismatic(newSlider(&group), 1.6, 0, 0, tip);
    base = new RotaryY(newSlider(&group), 1.5, 0, 0, middle);
    tipSlider = tip->valuator;
    middleSlider = middle->valuator;
    baseSlider = base->valuator;
    // The toolkit keeps the address of the pointer variable, not only its value, so the watch must
    // be released before the fixture's members go away.
    Fl::watch_widget_pointer(tipSlider);
    Fl::watch_widget_pointer(middleSlider);
    Fl::watch_widget_pointer(baseSlider);
  }
  ~Chain() override {
    Fl::release_widget_pointer(tipSlider);
    Fl::release_widget_pointer(middleSlider);
    Fl::release_widget_pointer(baseSlider);
    // Joints first: the group would otherwise delete the sliders they own.
    delete base;
    // A joint does not delete its successor, so the three are deleted one by one. A test that has
    // already destroyed one must set its pointer to null, which makes the delete here do nothing.
    delete middle;
    delete tip;
  }

  // find() returns the number of children when the widget is not among them, hence the comparison.
  // A null pointer, left by a deleted slider, counts as not in the group.
  bool inGroup(Fl_Widget *w) const { return w && group.find(w) < group.children(); }

  Fl_Group group{0, 0, windowWidth, windowHeight};
  // Set to null by the toolkit when the slider is deleted.
  Fl_Widget *tipSlider, *middleSlider, *baseSlider;
  Joint *tip, *middle, *base;
};

TEST_F(Chain, AddConnectionLinksOnlyAtTheTip) {
  // Linking does not hand over ownership: extra is destroyed when the test body ends, before the
  // fixture deletes tip, which still points to it. This relies on a joint's destructor leaving its
  // successor alone.
  std::unique_ptr<Joint> extra(new Prismatic(newSlider(), 1, 0, 0, nullptr));
  EXPECT_FALSE(middle->addConnection(extra.get()));
  EXPECT_EQ(middle->getConnected(), tip);
  EXPECT_EQ(extra->getConnected(), nullptr);

  EXPECT_TRUE(tip->addConnection(extra.get()));
  EXPECT_EQ(tip->getConnected(), extra.get());
  EXPECT_EQ(extra->getConnected(), nullptr);
}

TEST_F(Chain, RemoveConnectionDestroysOnlyTheTip) {
  EXPECT_FALSE(tip->removeConnection()) << "the tip has no successor";
  EXPECT_FALSE(base->removeConnection()) << "its successor is not the tip";
  EXPECT_EQ(base->getConnected(), middle);
  EXPECT_EQ(group.children(), 3);

  EXPECT_TRUE(middle->removeConnection());
  tip = nullptr; // destroyed
  EXPECT_EQ(middle->getConnected(), nullptr);
  EXPECT_EQ(tipSlider, nullptr) << "the tip's slider is destroyed";
  EXPECT_EQ(group.children(), 2);
  EXPECT_TRUE(inGroup(middleSlider));
  EXPECT_TRUE(inGroup(baseSlider));

  // With the old tip gone, middle is the last joint, so the call that base refused above now
  // succeeds.
  EXPECT_TRUE(base->removeConnection());
  middle = nullptr;
  EXPECT_EQ(base->getConnected(), nullptr);
  EXPECT_EQ(group.children(), 1);
}

TEST_F(Chain, DestroyingAJointDetachesItsSliderAndLeavesTheSuccessor) {
  // Deletes the first joint directly instead of through removeConnection(), which only ever takes
  // the last one.
  delete base;
  base = nullptr;
  EXPECT_EQ(baseSlider, nullptr);
  EXPECT_EQ(group.children(), 2);
  EXPECT_EQ(middle->getConnected(), tip);
  EXPECT_TRUE(inGroup(middleSlider));
  EXPECT_TRUE(middle->upToDate()); // still whole
}

TEST(Joint, DestroyingAJointWhoseSliderHasNoParent) {
  Joint *joint = new Prismatic(newSlider(), 1, 0, 0, nullptr);
  // Copied because joint->valuator cannot be read once the joint is deleted. The watch is on this
  // local variable, so it has to be released before the test returns.
  Fl_Widget *slider = joint->valuator;
  Fl::watch_widget_pointer(slider);
  delete joint;
  EXPECT_EQ(slider, nullptr);
  Fl::release_widget_pointer(slider);
}

} // namespace
