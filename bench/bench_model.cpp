// The model's per-frame work: one easing step (closer) and the loop's check (upToDate),
// for each component that can be easing and at rest. Needs no display.
#include "joints.h"

#include <FL/Fl_Value_Slider.H>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

enum Easing { angleY, angleZ, length, atRest };

// A joint whose target in the given component is far enough away that no run reaches it.
std::unique_ptr<Joint> easingJoint(Easing easing) {
  auto *slider = new Fl_Value_Slider(0, 0, 10, 10);
  std::unique_ptr<Joint> joint;
  switch (easing) {
  case angleY:
    joint = std::make_unique<RotaryY>(slider, 1, 0, 0, nullptr);
    break;
  case angleZ:
    joint = std::make_unique<RotaryZ>(slider, 1, 0, 0, nullptr);
    break;
  case length:
  case atRest:
    joint = std::make_unique<Prismatic>(slider, 1, 0, 0, nullptr);
    break;
  }
  if (easing != atRest) {
    slider->value(1e12);
    joint->update();
  }
  return joint;
}

void closer(benchmark::State &state) {
  const auto joint = easingJoint(static_cast<Easing>(state.range(0)));
  VJoint *eased = joint->vjoint.get();
  for (auto _ : state) {
    eased->closer(joint.get());
    benchmark::ClobberMemory();
  }
}

void upToDate(benchmark::State &state) {
  const auto joint = easingJoint(static_cast<Easing>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(joint->upToDate());
}

} // namespace

BENCHMARK(closer)->ArgName("easing")->Arg(angleY)->Arg(angleZ)->Arg(length)->Arg(atRest);
BENCHMARK(upToDate)->ArgName("easing")->Arg(angleY)->Arg(length)->Arg(atRest);
BENCHMARK_MAIN();
