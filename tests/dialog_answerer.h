// Answers the toolkit's modal dialogs from inside their own event loops, as a user would:
// once a dialog is open and its field has the focus (which comes with an X event), it notes
// what the dialog shows, empties the field and pastes the answer's text into it through the
// toolkit's own clipboard and paste handling (so the field's maximum length applies, as it
// does to a user's paste), waits until the dialog has been drawn with it, and then presses
// the named button through the button's own callback (closeIt: the close box, the window's
// own callback). Answers are taken in order, one per dialog.
//
// No fixed sleeps: the answerer runs as the toolkit's idle callback, once in every pass of
// the dialog's loop (a timeout re-armed from its own callback with no delay would run again
// in the same pass, for ever). A dialog that is not drawn within the deadline counts as stuck; the
// answerer then presses the button anyway so that the caller gets control back.
#pragma once

#include "Main.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

struct DialogAnswer {
  std::string text;  // put into the dialog's field, when it has one; may hold NULs
  std::string press; // label of the button to press, or closeIt
};
inline const char *const closeIt = "<close>";

// What a dialog showed when it was answered, before its answer was put in.
struct DialogSeen {
  std::vector<std::string> texts;   // labels of the visible widgets other than buttons
  std::vector<std::string> buttons; // visible buttons, left to right
  std::string returnButton;         // the one Enter presses
  bool hasField = false;
  bool fieldHasFocus = false;
  std::string fieldText;
  int selectionStart = 0, selectionEnd = 0;

  bool shows(const std::string &text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

class DialogAnswerer {
public:
  explicit DialogAnswerer(double deadlineSeconds = 30) : deadline(deadlineSeconds) {}
  ~DialogAnswerer() { Fl::remove_idle(tick, this); }
  DialogAnswerer(const DialogAnswerer &) = delete;
  DialogAnswerer &operator=(const DialogAnswerer &) = delete;

  void push(const DialogAnswer &answer) {
    answers.push_back(answer);
    if (!Fl::has_idle(tick, this))
      Fl::add_idle(tick, this);
  }
  // Answers not used, because the command ended before asking.
  size_t pending() const { return answers.size(); }
  const std::deque<DialogAnswer> &unused() const { return answers; }
  void clear() {
    answers.clear();
    fieldTexts.clear();
    seen.clear();
    filled = false;
    sighted = nullptr;
    Fl::remove_idle(tick, this);
  }
  // While armed the answerer watches even with no answer left: a dialog that opens then is
  // closed, and named in error.
  void arm(bool on) {
    armed = on;
    if (on && !Fl::has_idle(tick, this))
      Fl::add_idle(tick, this);
    if (!on && answers.empty())
      Fl::remove_idle(tick, this);
  }
  int answered = 0;                    // dialogs answered so far
  int stuck = 0;                       // dialogs not drawn before the deadline
  std::string error;                   // the last thing that went wrong, empty when nothing did
  std::vector<std::string> fieldTexts; // each answered dialog's field as it was pressed
  std::vector<DialogSeen> seen;        // each answered dialog as it opened

  static Fl_Window *openDialog() {
    for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
      if (w != window && w->modal() && w->shown())
        return w;
    return nullptr;
  }

private:
  static void tick(void *self) { static_cast<DialogAnswerer *>(self)->step(); }

  void step() {
    Fl_Window *dialog = openDialog();
    const auto now = std::chrono::steady_clock::now();
    if (!dialog) {
      filled = false;
      sighted = nullptr;
    } else if (answers.empty()) {
      error = "a dialog opened that was not expected";
      dialog->do_callback();
    } else if (!filled) {
      Fl_Input *field = fieldOf(dialog);
      // Answered at a later sighting: by then the dialog has run a pass of its own loop, as
      // it would have before a user could type.
      if (dialog != sighted) {
        sighted = dialog;
        since = now;
        return;
      }
      if (field && Fl::focus() != field && now - since < std::chrono::seconds(5))
        return;
      seen.push_back(describe(dialog));
      const DialogAnswer &answer = answers.front();
      if (field) {
        field->cut(0, field->size());
        if (!answer.text.empty()) {
          Fl::copy(answer.text.data(), static_cast<int>(answer.text.size()), 1);
          Fl::paste(*field, 1);
        }
      }
      dialog->redraw();
      filled = true;
      since = now;
    } else {
      // The toolkit clears a window's damage only when it has drawn it.
      const bool drawn = dialog->damage() == 0;
      const bool late = now - since > deadline;
      if (drawn || late) {
        if (!drawn)
          ++stuck;
        const Fl_Input *field = fieldOf(dialog);
        fieldTexts.push_back(field ? std::string(field->value(), field->size()) : "");
        press(dialog, answers.front().press);
        answers.pop_front();
        filled = false;
        sighted = nullptr;
        ++answered;
      }
    }
    if (answers.empty() && !armed)
      Fl::remove_idle(tick, this);
  }

  static std::string labelOf(const Fl_Widget *w) { return w->label() ? w->label() : ""; }

  static DialogSeen describe(Fl_Window *dialog) {
    DialogSeen d;
    Fl_Input *field = fieldOf(dialog);
    std::vector<Fl_Button *> buttons;
    for (int i = 0; i < dialog->children(); ++i) {
      Fl_Widget *w = dialog->child(i);
      if (!w->visible() || w == field)
        continue;
      if (Fl_Button *b = dynamic_cast<Fl_Button *>(w)) {
        buttons.push_back(b);
        if (dynamic_cast<Fl_Return_Button *>(b))
          d.returnButton = labelOf(b);
      } else {
        d.texts.push_back(labelOf(w));
      }
    }
    std::sort(buttons.begin(), buttons.end(),
              [](Fl_Button *l, Fl_Button *r) { return l->x() < r->x(); });
    for (Fl_Button *b : buttons)
      d.buttons.push_back(labelOf(b));
    if (field) {
      d.hasField = true;
      d.fieldHasFocus = Fl::focus() == field;
      d.fieldText = field->value();
#if FL_API_VERSION >= 10400
      const int caret = field->insert_position();
#else
      const int caret = field->position();
#endif
      d.selectionStart = std::min(caret, field->mark());
      d.selectionEnd = std::max(caret, field->mark());
    }
    return d;
  }

  static Fl_Input *fieldOf(Fl_Window *dialog) {
    for (int i = 0; i < dialog->children(); ++i)
      if (Fl_Input *input = dynamic_cast<Fl_Input *>(dialog->child(i)))
        if (input->visible())
          return input;
    return nullptr;
  }

  void press(Fl_Window *dialog, const std::string &label) {
    if (label == closeIt) {
      dialog->do_callback();
      return;
    }
    for (int i = 0; i < dialog->children(); ++i) {
      Fl_Button *button = dynamic_cast<Fl_Button *>(dialog->child(i));
      if (button && button->visible() && button->label() && label == button->label()) {
        button->do_callback();
        return;
      }
    }
    error = "no button \"" + label + "\" in the open dialog";
    dialog->hide(); // as the close box would; the caller sees the error
  }

  std::deque<DialogAnswer> answers;
  bool filled = false;
  bool armed = false;
  Fl_Window *sighted = nullptr;
  std::chrono::steady_clock::time_point since;
  std::chrono::duration<double> deadline;
};
