/*
 * Starts the program, or exits with 1 when the DLL restriction fails.
 */
#include "Main.h"
#include "platform.h"

int main(int argc, char **argv) {
  if (!loadDllsFromSystemFolderOnly())
    return 1;
  return armviewMain(argc, argv);
}
