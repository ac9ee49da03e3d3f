// The frame-rate references: a plain Xlib + GLX window of the display's size and mode (RGB,
// double-buffered, depth), with no toolkit, no widgets and no model.
//   bare_gl arm FRAMES [SIZE]    the display's GL calls for the initial three-joint chain
//                                while the base eases about Y, one step a frame: the limit
//                                for that drawing
//   bare_gl empty FRAMES [SIZE]  clear and swap only: the machine's ceiling
//   bare_gl chain FRAMES JOINTS LINK  the chains of bench_draw: JOINTS joints, those beyond
//                                the initial three with links of length LINK, kinds taking
//                                turns, every rotary joint easing from 0 toward its maximum
// SIZE is the window's width and height in pixels (default: the display's, 452; a scale of
// 2 makes it 904). It draws FRAMES frames as fast as it can and exits; the swap probe times
// them.
#include "constants.h"
#include "drawcube.h"

#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The initial chain: lengths of the base (rotary Y), the prismatic joint and the hinge.
constexpr double lengths[3] = {1.5, 1.6, 1.8};

// One joint as drawn in one frame.
struct Pose {
  double angleY, angleZ, length;
};

void setUpView(int size) {
  glLoadIdentity();
  glViewport(0, 0, size, size);
  glEnable(GL_DEPTH_TEST);
  glFrustum(-1, 1, -1, 1, 2, 10000);
  glTranslatef(-0.5f, -2.5f, -12.0f);
}

// The same calls, in the same order, as the display makes for one frame of the chain.
void drawChain(const std::vector<Pose> &chain) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glScaled(1, 1, 1);
  glPushMatrix();
  for (const Pose &pose : chain) {
    glTranslatef(0.5f, 0, 0.5f);
    glRotated(pose.angleY, 0, 1, 0);
    glColor3ub(50, 205, 50);
    if (GLUquadric *quadric = gluNewQuadric()) {
      gluSphere(quadric, 0.8, 20, 20);
      gluDeleteQuadric(quadric);
    }
    glTranslatef(-0.5f, 0, -0.5f);

    glTranslatef(0.5f, 0, 0.5f);
    glRotated(pose.angleZ, 0, 0, 1);
    glTranslatef(-0.5f, 0, -0.5f);

    glPushMatrix();
    glScaled(1, pose.length, 1);
    drawcube(0);
    glPopMatrix();

    glTranslated(0, pose.length, 0);
  }
  glPopMatrix();
}

// The chain in frame `frame`. Kinds take turns as in the program: rotary about Y,
// prismatic, hinge about Z. In the arm only the base turns; in a bench chain every rotary
// joint moves one step a frame.
void poseChain(std::vector<Pose> &chain, long frame, bool allEasing, double link) {
  const double angle = frame * angStep;
  for (size_t i = 0; i < chain.size(); ++i) {
    Pose &pose = chain[i];
    pose = {0, 0, i < 3 ? lengths[i] : link};
    if (i % 3 == 0 && (i == 0 || allEasing))
      pose.angleY = std::min(angle, 360.0);
    else if (i % 3 == 2 && allEasing)
      pose.angleZ = std::min(angle, rotZLim);
  }
}

} // namespace

int main(int argc, char **argv) {
  const char *mode = argc > 2 ? argv[1] : "";
  const bool empty = std::strcmp(mode, "empty") == 0;
  const bool arm = std::strcmp(mode, "arm") == 0;
  const bool chain = std::strcmp(mode, "chain") == 0;
  if (!(((arm || empty) && argc <= 4) || (chain && argc == 5))) {
    std::fprintf(stderr, "usage: %s arm|empty FRAMES [SIZE]\n       %s chain FRAMES JOINTS LINK\n",
                 argv[0], argv[0]);
    return 2;
  }
  const long frames = std::atol(argv[2]);
  const int size = !chain && argc == 4 ? std::atoi(argv[3]) : dispBoxWidth;
  std::vector<Pose> poses(chain ? std::max(std::atoi(argv[3]), 0) : 3);
  const double link = chain ? std::atof(argv[4]) : 0;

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
  const Window window = XCreateWindow(display, root, 0, 0, size, size, 0, visual->depth,
                                      InputOutput, visual->visual, CWColormap | CWEventMask, &set);
  XStoreName(display, window, "bare_gl");
  XMapWindow(display, window);
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  glXMakeCurrent(display, window, context);
  for (XEvent event;;) { // draw once the window can be seen
    XNextEvent(display, &event);
    if (event.type == Expose)
      break;
  }

  setUpView(size);
  for (long frame = 0; frame < frames; ++frame) {
    if (empty) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
      poseChain(poses, frame, chain, link);
      drawChain(poses);
    }
    glXSwapBuffers(display, window);
  }

  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XCloseDisplay(display);
  return 0;
}
