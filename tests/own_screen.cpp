// Linked into the test programs that open the toolkit's windows in their own process: they
// get a private Xvfb of their own before the first test, named in DISPLAY, so that programs
// run side by side never draw over or read back each other's windows. Started here rather
// than by a CTest fixture: a fixture's server would be shared by every test that needs it.
#include "xharness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class OwnScreen : public testing::Environment {
public:
  void SetUp() override {
    // Kept to the end of the process, never destroyed: the toolkit and the GL driver hold
    // their connection until exit. The server ends with the process (its death signal).
    static xh::Xvfb *const server = new xh::Xvfb;
    setenv("DISPLAY", server->name().c_str(), 1);
    // Nor a desktop's Wayland compositor (FLTK 1.4 prefers one it finds).
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    setenv("FLTK_BACKEND", "x11", 1);
  }
};

testing::Environment *const ownScreen = testing::AddGlobalTestEnvironment(new OwnScreen);

} // namespace
