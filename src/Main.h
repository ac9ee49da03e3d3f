// The program's shell: globals shared with the display and the toolbar commands, start-up,
// the polling loop and the toolbar handlers.
#pragma once

class DispBox;
class Fl_Widget;
class Fl_Window;
class Joint;

extern Joint *base;          // first joint of the chain, null when it is empty
extern Fl_Window *window;    // the main window, parent of every widget
extern int numJoints;        // joints in the chain = slider cell of the next added joint
extern double scalingFactor; // zoom still to apply at the next draw; 1.0 for none

// Builds the main window, its widgets and the initial chain, not yet shown.
DispBox *buildMainWindow();
// Shows the window as the command line asks (toolkit options, title) and then the display.
void showMainWindow(int argc, char **argv, DispBox *display);
// One walk of the chain after a toolkit call: takes over changed slider values and asks
// for a redraw while a joint lags. Returns whether it asked for one.
bool pollChain(DispBox *display);
// Runs until no window is shown.
void runMainLoop(DispBox *display);
// The whole program; returns the exit status.
int armviewMain(int argc, char **argv);

// Asks for a number with the preset "0"; -1 when the prompt is cancelled.
double getDoubleInput(const char *prompt);

void addbutton_Callback(Fl_Widget *, void *);
void rembutton_Callback(Fl_Widget *, void *);
void ZoomInButton_Callback(Fl_Widget *, void *);
void ZoomOutButton_Callback(Fl_Widget *, void *);
