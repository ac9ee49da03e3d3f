// Answers the toolkit's modal dialogs from inside their own event loops, as a user would:
// once a dialog is open it empties the dialog's field and pastes the answer's text into it
// through the toolkit's own clipboard and paste handling (so the field's maximum length
// applies, as it does to a user's paste), waits until the dialog has been drawn with it,
// and then presses the named button through the button's own callback. Answers are taken
// in order, one per dialog.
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
#include <FL/Fl_Window.H>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

struct DialogAnswer {
  std::string text;  // put into the dialog's field, when it has one; may hold NULs
  std::string press; // label of the button to press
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
  void clear() {
    answers.clear();
    fieldTexts.clear();
    filled = false;
    Fl::remove_idle(tick, this);
  }
  int answered = 0;                    // dialogs answered so far
  int stuck = 0;                       // dialogs not drawn before the deadline
  std::string error;                   // the last thing that went wrong, empty when nothing did
  std::vector<std::string> fieldTexts; // each answered dialog's field as it was pressed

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
    if (!dialog) {
      filled = false;
    } else if (!filled) {
      const DialogAnswer &answer = answers.front();
      if (Fl_Input *field = fieldOf(dialog)) {
        field->cut(0, field->size());
        if (!answer.text.empty()) {
          Fl::copy(answer.text.data(), static_cast<int>(answer.text.size()), 1);
          Fl::paste(*field, 1);
        }
      }
      dialog->redraw();
      filled = true;
      since = std::chrono::steady_clock::now();
    } else {
      // The toolkit clears a window's damage only when it has drawn it.
      const bool drawn = dialog->damage() == 0;
      const bool late = std::chrono::steady_clock::now() - since > deadline;
      if (drawn || late) {
        if (!drawn)
          ++stuck;
        const Fl_Input *field = fieldOf(dialog);
        fieldTexts.push_back(field ? std::string(field->value(), field->size()) : "");
        press(dialog, answers.front().press);
        answers.pop_front();
        filled = false;
        ++answered;
      }
    }
    if (answers.empty())
      Fl::remove_idle(tick, this);
  }

  static Fl_Input *fieldOf(Fl_Window *dialog) {
    for (int i = 0; i < dialog->children(); ++i)
      if (Fl_Input *input = dynamic_cast<Fl_Input *>(dialog->child(i)))
        if (input->visible())
          return input;
    return nullptr;
  }

  void press(Fl_Window *dialog, const std::string &label) {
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
  std::chrono::steady_clock::time_point since;
  std::chrono::duration<double> deadline;
};
