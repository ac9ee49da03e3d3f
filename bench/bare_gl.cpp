// The frame-rate references: a plain Xlib + GLX window of the display's size and mode (RGB,
// double-buffered, depth), with no toolkit, no widgets and no model.
//   bare_gl arm FRAMES    the display's GL calls for the initial three-joint chain while the
//                         base eases about Y, one step a frame: the limit for that drawing
//   bare_gl empty FRAMES  clear and swap only: the machine's ceiling
// It draws FRAMES frames as fast as it can and exits; the swap probe times them.
#include "constants.h"
#include "drawcube.h"

#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The initial chain: lengths of the base (rotary Y), the prismatic joint and the hinge.
constexpr double lengths[3] = {1.5, 1.6, 1.8};

void setUpView() {
  glLoadIdentity();
  glViewport(0, 0, dispBoxWidth, dispBoxWidth);
  glEnable(GL_DEPTH_TEST);
  glFrustum(-1, 1, -1, 1, 2, 10000);
  glTranslatef(-0.5f, -2.5f, -12.0f);
}

// The same calls, in the same order, as the display makes for one frame of the chain.
void drawArm(double baseAngleY) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glScaled(1, 1, 1);
  glPushMatrix();
  for (int i = 0; i < 3; ++i) {
    glTranslatef(0.5f, 0, 0.5f);
    glRotated(i == 0 ? baseAngleY : 0, 0, 1, 0);
    glColor3ub(50, 205, 50);
    if (GLUquadric *quadric = gluNewQuadric()) {
      gluSphere(quadric, 0.8, 20, 20);
      gluDeleteQuadric(quadric);
    }
    glTranslatef(-0.5f, 0, -0.5f);

    glTranslatef(0.5f, 0, 0.5f);
    glRotated(0, 0, 0, 1);
    glTranslatef(-0.5f, 0, -0.5f);

    glPushMatrix();
    glScaled(1, lengths[i], 1);
    drawcube(0);
    glPopMatrix();

    glTranslated(0, lengths[i], 0);
  }
  glPopMatrix();
}

} // namespace

int main(int argc, char **argv) {
  const bool arm = argc == 3 && std::strcmp(argv[1], "arm") == 0;
  if (argc != 3 || (!arm && std::strcmp(argv[1], "empty") != 0)) {
    std::fprintf(stderr, "usage: %s arm|empty FRAMES\n", argv[0]);
    return 2;
  }
  const long frames = std::atol(argv[2]);

  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bare_gl: cannot open the display\n");
    return 1;
  }
  // The attributes the toolkit asks for its default GL mode.
  int attributes[] = {GLX_RGBA, GLX_GREEN_SIZE, 1, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 1, None};
  XVisualInfo *visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  if (!visual) {
    std::fprintf(stderr, "bare_gl: no RGB, double-buffered visual with depth\n");
    return 1;
  }
  const Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes set = {};
  set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  set.event_mask = ExposureMask;
  const Window window =
      XCreateWindow(display, root, 0, 0, dispBoxWidth, dispBoxWidth, 0, visual->depth, InputOutput,
                    visual->visual, CWColormap | CWEventMask, &set);
  XStoreName(display, window, "bare_gl");
  XMapWindow(display, window);
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  glXMakeCurrent(display, window, context);
  for (XEvent event;;) { // draw once the window can be seen
    XNextEvent(display, &event);
    if (event.type == Expose)
      break;
  }

  setUpView();
  for (long frame = 0; frame < frames; ++frame) {
    if (arm)
      drawArm(std::min(frame * angStep, 360.0));
    else
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glXSwapBuffers(display, window);
  }

  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XCloseDisplay(display);
  return 0;
}
