/*
 * Draws a unit cube face by face from eight shared corner points.
 */
#include "drawcube.h"

// No initializer needed: static storage starts at zero, the origin corner.
GLfloat v0[3];
GLfloat v1[3] = {1, 0, 0};
GLfloat v2[3] = {1, 1, 0};
GLfloat v3[3] = {0, 1, 0};
GLfloat v4[3] = {0, 0, 1};
GLfloat v5[3] = {1, 0, 1};
GLfloat v6[3] = {1, 1, 1};
GLfloat v7[3] = {0, 1, 1};

namespace {

// Corners must follow the face's edge in order, or the outline would cross itself.
void face(GLenum mode, GLubyte r, GLubyte g, GLubyte b, const GLfloat *a, const GLfloat *c,
          const GLfloat *d, const GLfloat *e) {
  glBegin(mode);
  glColor3ub(r, g, b);
  glVertex3fv(a);
  glVertex3fv(c);
  glVertex3fv(d);
  glVertex3fv(e);
  glEnd();
}

} // namespace

void drawcube(int wire) {
  const GLenum mode = wire ? GL_LINE_LOOP : GL_POLYGON;
  // Winding is mixed: seen from outside, this face runs clockwise but the front counter-clockwise,
  // so culling would drop some.
  face(mode, 0, 0, 255, v0, v1, v2, v3);   // z = 0, back
  face(mode, 0, 255, 255, v4, v5, v6, v7); // z = 1, front
  face(mode, 255, 0, 255, v0, v1, v5, v4); // y = 0, bottom
  face(mode, 255, 255, 0, v2, v3, v7, v6); // y = 1, top
  face(mode, 0, 255, 0, v0, v4, v7, v3);   // x = 0, left
  face(mode, 255, 0, 0, v1, v2, v6, v5);   // x = 1, right
}
