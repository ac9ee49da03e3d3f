#include "DispBox.h"

#include "Main.h"
#include "drawcube.h"
#include "joints.h"
#include "platform.h"

#include <FL/gl.h>
#include <GL/glu.h>

void DispBox::draw() {
  if (!valid()) {
    if (!context_valid())
      unpaceSwaps(this);
    // No matrix mode is selected: the frustum goes into the model-view matrix, which
    // also keeps the accumulated zoom until the next set-up.
    glLoadIdentity();
    // The framebuffer is in pixels, which a scaled (HiDPI) screen has more of than w() x h().
    glViewport(0, 0, pixel_w(), pixel_h());
    glEnable(GL_DEPTH_TEST);
    glFrustum(-1, 1, -1, 1, 2, 10000);
    glTranslatef(-0.5f, -2.5f, -12.0f);
    gl_font(1, 16);
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // A pending zoom is applied once, outside the push, so it stays for later frames.
  glScaled(scalingFactor, scalingFactor, scalingFactor);
  scalingFactor = 1.0;

  glPushMatrix();
  // Each joint's frame nests in the previous one: nothing is popped between joints.
  for (Joint *joint = base; joint; joint = joint->getConnected()) {
    VJoint *e = joint->vjoint.get();

    glTranslatef(0.5f, 0, 0.5f); // to the pivot, the centre of the box's bottom face
    glRotated(e->getAngleY(), 0, 1, 0);
    glColor3ub(50, 205, 50);
    if (GLUquadric *quadric = gluNewQuadric()) { // no quadric, no sphere this frame
      gluSphere(quadric, 0.8, 20, 20);
      gluDeleteQuadric(quadric);
    }
    glTranslatef(-0.5f, 0, -0.5f);

    glTranslatef(0.5f, 0, 0.5f);
    glRotated(e->getAngleZ(), 0, 0, 1);
    glTranslatef(-0.5f, 0, -0.5f);

    glPushMatrix();
    glScaled(1, e->getLength(), 1);
    drawcube(0);
    glPopMatrix();

    e->closer(joint);
    // Read after the step: the rest of the chain is placed for the new length.
    glTranslated(0, e->getLength(), 0);
  }
  glPopMatrix();
  // On Wayland the toolkit calls draw() for many frames whose swap it then skips (under
  // weston 20 to 40 draws per frame shown), so each draw's commands are handed to the driver
  // here rather than left queued until a swap. Paired benchmark runs with and without this
  // flush could not tell them apart (CPU per draw, draws per second, page faults): it is a
  // cheap precaution, not a measured gain.
  glFlush();
}
