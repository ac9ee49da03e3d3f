#pragma once

// Windows only. Windows looks for a DLL that is not one of its Known DLLs in the program's
// own folder first, where any file of that name (one left in a Downloads folder) would be
// loaded and run. Called first in main: from then on every DLL, the program's delay-loaded
// imports and the toolkit's own loads alike, comes from the system folder only. False if
// Windows refuses, after telling the user.
bool loadDllsFromSystemFolderOnly();
