// The OpenGL view of the arm. Drawing is also the animation step: every draw moves each
// joint's eased state one step toward its targets.
#pragma once

#include <FL/Fl_Gl_Window.H>

class DispBox : public Fl_Gl_Window {
public:
  DispBox(int x, int y, int w, int h, const char *l = nullptr) : Fl_Gl_Window(x, y, w, h, l) {}

private:
  void draw() override;
};
