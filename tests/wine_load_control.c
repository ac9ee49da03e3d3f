// Loads each DLL named on its command line by name alone, as a program does that leaves
// Windows' search order as it is: one of that name in this program's folder comes first.
// tests/wine_planted_dlls.sh runs it to show that each planted DLL would be found and seen.
#include <windows.h>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    LoadLibraryA(argv[i]);
  return 0;
}
