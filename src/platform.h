// What the program does only because of one platform or one version of the toolkit, kept
// here so that the other modules read as the program itself.
#pragma once

#include <string>

class DispBox;
class Fl_Input;

// Windows looks for a DLL that is not one of its Known DLLs in the program's own folder
// first, where any file of that name (one left in a Downloads folder) would be loaded and
// run. Called first in main: from then on every DLL, the program's delay-loaded imports and
// the toolkit's own loads alike, comes from the system folder only. False if Windows
// refuses, after telling the user; elsewhere always true.
bool loadDllsFromSystemFolderOnly();

// The program's file name from argv[0], the window's class and title: without its folder,
// or on Windows its drive and ".exe"; "armview" when there is none.
std::string programName(int argc, char **argv);

// Windows: the window and taskbar icons from the executable's icon resource, in the sizes
// the system asks for. False where there is no such resource (every other platform).
bool setIconFromResources();

// Selects the whole text of a field (the toolkit renamed the call in 1.4).
void selectAll(Fl_Input *field);

// The easing advances one step per frame: frames must not wait for the screen's refresh.
// Called with the view's GL context current.
void unpaceSwaps(DispBox *display);

// Called when the chain has caught up with its sliders (see platform.cpp: Wayland).
void showLastDraw(DispBox *display);
