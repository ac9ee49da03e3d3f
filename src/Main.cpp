#include "Main.h"

#include "DispBox.h"
#include "constants.h"
#include "joints.h"
#include "number.h"
#include "platform.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "armview.xpm"

Joint *base = nullptr;
Fl_Window *window = nullptr;
int numJoints = 3;
double scalingFactor = 1.0;

// Internal checks stay on in every build: they report the expression, file and line, and
// end the program.
#define CHECK(expr) ((expr) ? (void)0 : checkFailed(#expr, __FILE__, __LINE__))

namespace {

[[noreturn]] void checkFailed(const char *expr, const char *file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  std::abort();
}

// The toolkit only prints its errors (the usage text of a bad option, missing GL support)
// on stderr, where a desktop user never sees them: show them in a dialog as well.
void showError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(size > 0 ? size + 1 : 1, '\0');
  if (size > 0)
    std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  std::fprintf(stderr, "%s\n", text.data());
  fl_message_title("Error");
  fl_alert("%s", text.data()); // the text is data, never a format
}

void setWindowIcon() {
  if (setIconFromResources())
    return;
  static Fl_Pixmap pixmap(armview_xpm);
  static Fl_RGB_Image icon(&pixmap, FL_GRAY);
  Fl_Window::default_icon(&icon); // the dialogs carry it too
}

int sliderX(int cell) { return 2 * margin + (cell % numSlidersAcross) * (sliderWidth + margin); }
int sliderY(int cell) { return 2 * margin + (cell / numSlidersAcross) * (sliderLength + margin); }

Fl_Button *makeButton(int x, int w, const char *label, Fl_Callback *handler) {
  Fl_Button *button = new Fl_Button(x, 4, w, buttonHeight, label);
  button->callback(handler, nullptr);
  return button;
}

// Longest text a prompt's field takes, in characters. A double holds 17 significant
// digits; with sign, point, exponent and a word after it a typed number stays well under
// 100 characters, so 200 keeps every number a person would type. FLTK 1.4.3 corrupts its
// heap when it draws a field whose text, cleaned to UTF-8, outgrows a first buffer of 1000
// bytes; 200 characters make at most 800 bytes.
constexpr int maxAnswerLength = 200;

// FLTK 1.4.3 draws text that is not UTF-8 through a buffer that it grows with realloc and
// then keeps writing to the old one. The cap alone does not keep such text short enough: a
// byte that cannot start a UTF-8 sequence counts as the start of a 6-byte one. So the field
// holds UTF-8 only: each such byte becomes '?' (to the number reader both are just not a
// digit), and the text is cut to the maximum again.
void keepAnswerUtf8(Fl_Widget *widget, void *) {
  Fl_Input *field = static_cast<Fl_Input *>(widget);
  const char *p = field->value();
  const char *const end = p + field->size();
  std::string text;
  bool changed = false;
  for (int characters = 0; p < end; ++characters) {
    if (characters == maxAnswerLength) {
      changed = true;
      break;
    }
    int len = 1;
    fl_utf8decode(p, end, &len);
    if (len <= 1 && static_cast<unsigned char>(*p) >= 0x80) {
      text += '?';
      changed = true;
    } else {
      text.append(p, std::max(1, len));
    }
    p += std::max(1, len);
  }
  if (changed)
    field->value(text.data(), static_cast<int>(text.size()));
}

// The toolkit's prompt leaves the caret after the preset, so typing would append to the
// "0". Once the dialog runs, select the whole field so that typing replaces it, and cap its
// length before anything can be typed or pasted. The field is found in the dialog, not
// through the focus: after an earlier dialog the focus only comes back with the X server's
// next focus event, which keeps the selection.
void preparePrompt(void *) {
  Fl_Window *dialog = Fl::modal();
  for (int i = 0; dialog && i < dialog->children(); ++i) {
    Fl_Input *field = dynamic_cast<Fl_Input *>(dialog->child(i));
    if (field && field->visible()) {
      field->maximum_size(maxAnswerLength);
      field->callback(keepAnswerUtf8);
      field->when(FL_WHEN_CHANGED);
      selectAll(field);
    }
  }
}

} // namespace

DispBox *buildMainWindow() {
  window = new Fl_Window(windowWidth, windowHeight);

  Fl_Box *panel = new Fl_Box(margin, margin, interBoxWidth, dispBoxWidth);
  panel->box(FL_DOWN_BOX);

  // 290 leaves a 29-pixel gap after the panel; no constant yields it.
  DispBox *display = new DispBox(290, margin, dispBoxWidth, dispBoxWidth);

  makeButton(margin, 90, "Add Joint", addbutton_Callback);
  makeButton(150, 110, "Remove Joint", rembutton_Callback);
  makeButton(501, 12, "-", ZoomOutButton_Callback); // the zoom pair centres on the display
  makeButton(519, 12, "+", ZoomInButton_Callback);

  Fl_Value_Slider *angleYSlider =
      new Fl_Value_Slider(sliderX(0), sliderY(0), sliderWidth, sliderLength, "Angle Y");
  Fl_Value_Slider *lengthSlider =
      new Fl_Value_Slider(sliderX(1), sliderY(1), sliderWidth, sliderLength, "Length");
  Fl_Value_Slider *angleZSlider =
      new Fl_Value_Slider(sliderX(2), sliderY(2), sliderWidth, sliderLength, "Angle Z");

  Joint *tip = new RotaryZ(angleZSlider, 1.8, 0, 0, nullptr);
  Joint *middle = new Prismatic(lengthSlider, 1.6, 0, 0, tip);
  base = new RotaryY(angleYSlider, 1.5, 0, 0, middle);

  window->end();
  return display;
}

void showMainWindow(int argc, char **argv, DispBox *display) {
  Fl::error = showError;

  static std::string name;
  name = programName(argc, argv);
  window->xclass(name.c_str());

  setWindowIcon();

  window->show(argc, argv);
  display->show();
  display->redraw();
}

bool pollChain(DispBox *display) {
  bool redraw = false;
  for (Joint *joint = base; joint; joint = joint->getConnected()) {
    if (!joint->upToDate())
      redraw = true;
    if (joint->valuator->changed()) {
      joint->valuator->clear_changed();
      joint->update();
      redraw = true;
    }
  }
  // Only a visible window is drawn. A redraw left pending on a hidden one keeps the
  // toolkit's wait from blocking on Windows, where it waits only while nothing is damaged.
  if (redraw && window->visible())
    display->redraw();
  // A display without a GL window never draws, so its redraws can never catch up.
  return redraw && display->shown();
}

void runMainLoop(DispBox *display) {
  // Poll without blocking only while a frame is due and can be seen; otherwise block in
  // the toolkit until the next event, so that the program idles at rest and iconified.
  bool frameDue = true;
  for (;;) {
    const int shown = (frameDue && window->visible()) ? Fl::check() : Fl::wait();
    if (!shown)
      break;
    const bool wasDue = frameDue;
    frameDue = pollChain(display);
    if (wasDue && !frameDue)
      showLastDraw(display);
  }
}

int armviewMain(int argc, char **argv) {
  DispBox *display = buildMainWindow();
  showMainWindow(argc, argv, display);
  runMainLoop(display);
  return Fl::run();
}

double getDoubleInput(const char *prompt) {
  Fl::add_timeout(0.0, preparePrompt);
  const char *text = fl_input("%s", "0", prompt);
  Fl::remove_timeout(preparePrompt);
  if (!text)
    return -1;
  return readNumber(text);
}

void addbutton_Callback(Fl_Widget *, void *) {
  const double length = getDoubleInput("Set initial Length");
  if (length < 0)
    return;
  const double angleZ = getDoubleInput("Set initial Angle about Z axis");
  if (angleZ < 0)
    return;
  const double angleY = getDoubleInput("Set initial Angle about Y axis");
  if (angleY < 0)
    return;

  // From here on the command always completes: the kind dialog has no way out.
  const int cell = numJoints;
  const int x = sliderX(cell);
  const int y = sliderY(cell);
  numJoints = cell + 1;

  const int kind = fl_choice("What type of joint would you like to add?", "Prismatic",
                             "Hinge (Rot Z)", "Rotary (Rot Y)");
  Fl_Value_Slider *slider = nullptr;
  Joint *joint = nullptr;
  switch (kind) {
  case 0:
    slider = new Fl_Value_Slider(x, y, sliderWidth, sliderLength, "Length");
    joint = new Prismatic(slider, length, angleY, angleZ, nullptr);
    break;
  case 1:
    slider = new Fl_Value_Slider(x, y, sliderWidth, sliderLength, "Angle Z");
    joint = new RotaryZ(slider, length, angleY, angleZ, nullptr);
    break;
  case 2:
    slider = new Fl_Value_Slider(x, y, sliderWidth, sliderLength, "Angle Y");
    joint = new RotaryY(slider, length, angleY, angleZ, nullptr);
    break;
  default:
    // The check reports its expression as written.
    // clang-format off
    CHECK(1==2);
    // clang-format on
  }

  slider->set_changed(); // the loop takes the value over and redraws at its next pass
  Fl::redraw();
  window->add(slider);

  if (!base) {
    base = joint;
  } else {
    Joint *last = base;
    while (last->getConnected())
      last = last->getConnected();
    last->addConnection(joint);
    // The check reports its expression as written.
    // clang-format off
    CHECK(last->getConnected()!=NULL);
    // clang-format on
  }
}

void rembutton_Callback(Fl_Widget *, void *) {
  if (!base) {
    fl_message("There are no joints to remove.");
    return;
  }
  if (!base->getConnected()) {
    delete base;
    base = nullptr;
  } else {
    Joint *joi = base;
    while (joi->getConnected()->getConnected())
      joi = joi->getConnected();
    joi->removeConnection();
    // The check reports its expression as written.
    // clang-format off
    CHECK(joi->getConnected()==NULL);
    // clang-format on
  }
  --numJoints;
  Fl::redraw();
}

void ZoomInButton_Callback(Fl_Widget *, void *) {
  scalingFactor = 1.1; // assigned, not multiplied: the last press before a draw wins
  Fl::redraw();
}

void ZoomOutButton_Callback(Fl_Widget *, void *) {
  scalingFactor = 0.9;
  Fl::redraw();
}
