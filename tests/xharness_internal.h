// Shared by the harness's sources, not by the tests.
#pragma once

#include <chrono>

namespace xh::internal {

using Clock = std::chrono::steady_clock;

// That many seconds from now, allowing for the target's speed (Target::timeFactor).
Clock::time_point deadlineAfter(double seconds);

// The interval of the harness's polling loops.
void pause();

} // namespace xh::internal
