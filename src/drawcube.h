// The link box: a unit cube with one flat colour per face.
#pragma once

#include <GL/gl.h>

extern GLfloat v0[3], v1[3], v2[3], v3[3], v4[3], v5[3], v6[3], v7[3];

// Draws the unit cube in the current frame: filled faces for 0, outlines otherwise.
// Leaves the current colour red.
void drawcube(int wire);
