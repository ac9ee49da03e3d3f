#include "Main.h"

#ifdef _WIN32
#include "platform_win.h"
#endif

int main(int argc, char **argv) {
#ifdef _WIN32
  if (!loadDllsFromSystemFolderOnly())
    return 1;
#endif
  return armviewMain(argc, argv);
}
