// Frame time and the loop's idle pass for chains of several lengths, in the program's own
// window, through the loop's own pass (a toolkit call, then pollChain).
//   bench_draw REPS JOINTS...
// BENCH_LINK sets the length of the added links (default 0).
// prints per chain length "frame JOINTS MS" (one pass that draws, every joint easing) and
// "rest JOINTS US" (one pass with the chain at rest), each the median of REPS runs.
#include "DispBox.h"
#include "Main.h"
#include "constants.h"
#include "joints.h"

#include <FL/Fl.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Appends joints as Add Joint does when the angles are answered with their preset 0, kinds
// taking turns. With links of length 0 the joints pile up at the tip of the initial arm, so
// every sphere stays in view at full size; longer links carry most of the arm out of view.
void growChain(int joints, double link) {
  Joint *tip = base;
  while (tip->getConnected())
    tip = tip->getConnected();
  for (; numJoints < joints; ++numJoints) {
    const int x = 2 * margin + (numJoints % numSlidersAcross) * (sliderWidth + margin);
    const int y = 2 * margin + (numJoints / numSlidersAcross) * (sliderLength + margin);
    auto *slider = new Fl_Value_Slider(x, y, sliderWidth, sliderLength);
    Joint *joint = nullptr;
    switch (numJoints % 3) {
    case 0:
      joint = new RotaryY(slider, link, 0, 0, nullptr);
      break;
    case 1:
      joint = new Prismatic(slider, link, 0, 0, nullptr);
      break;
    default:
      joint = new RotaryZ(slider, link, 0, 0, nullptr);
    }
    window->add(slider);
    tip->addConnection(joint);
    tip = joint;
  }
}

// Every rotary joint's target at its slider's maximum, its drawn angles back at 0: each
// draw of the next 2,000 moves every rotary joint. Lengths stay put, so the arm keeps its
// shape and place.
void restartEasing() {
  for (Joint *joint = base; joint; joint = joint->getConnected()) {
    if (!dynamic_cast<Prismatic *>(joint)) {
      joint->valuator->value(joint->valuator->maximum());
      joint->update();
    }
    joint->vjoint = std::make_unique<VJoint>(0, 0, joint->getLength());
  }
}

void settle() {
  for (Joint *joint = base; joint; joint = joint->getConnected())
    joint->vjoint =
        std::make_unique<VJoint>(joint->getAngleY(), joint->getAngleZ(), joint->getLength());
}

// Seconds per pass of the loop, over at least `minPasses` passes and about `seconds`.
double timePasses(DispBox *display, int minPasses, int maxPasses, double seconds) {
  const Clock::time_point start = Clock::now();
  int passes = 0;
  double elapsed = 0;
  while (passes < maxPasses && (passes < minPasses || elapsed < seconds)) {
    Fl::check();
    pollChain(display);
    ++passes;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return elapsed / passes;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  const int reps = argc > 2 ? std::atoi(argv[1]) : 0;
  if (reps < 1) {
    std::fprintf(stderr, "usage: %s REPS JOINTS...\n", argv[0]);
    return 2;
  }
  char *showArgs[] = {argv[0], nullptr};
  DispBox *display = buildMainWindow();
  showMainWindow(1, showArgs, display);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (!display->valid() && Clock::now() < deadline)
    Fl::check();
  if (!display->valid()) {
    std::fprintf(stderr, "bench_draw: the display never drew\n");
    return 1;
  }

  const char *link = std::getenv("BENCH_LINK");
  for (int arg = 2; arg < argc; ++arg) {
    const int joints = std::atoi(argv[arg]);
    growChain(joints, link ? std::atof(link) : 0);
    std::vector<double> frame, rest;
    for (int rep = 0; rep < reps; ++rep) {
      restartEasing();
      pollChain(display);
      timePasses(display, 3, 3, 0); // warm up
      frame.push_back(timePasses(display, 10, 1500, 0.4));
      settle();
      timePasses(display, 3, 3, 0); // the last frame, then nothing
      rest.push_back(timePasses(display, 1000, 1000000, 0.2));
    }
    std::printf("frame %d %.4f\n", joints, median(frame) * 1e3);
    std::printf("rest %d %.4f\n", joints, median(rest) * 1e6);
    std::fflush(stdout);
  }
  return 0;
}
