// The start-up reference: the toolkit's own cost of showing a window of the program's size
// whose GL view, of the display's size and place, only clears.
#include "constants.h"

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

namespace {

class EmptyView : public Fl_Gl_Window {
public:
  EmptyView(int x, int y, int w, int h) : Fl_Gl_Window(x, y, w, h) {}

private:
  void draw() override { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
};

} // namespace

int main(int argc, char **argv) {
  Fl_Window window(windowWidth, windowHeight);
  EmptyView view(290, margin, dispBoxWidth, dispBoxWidth);
  window.end();
  window.show(argc, argv);
  view.show();
  return Fl::run();
}
