#include "platform_win.h"

#include <windows.h>

bool loadDllsFromSystemFolderOnly() {
  if (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return true;
  MessageBoxW(nullptr, L"Windows refused to load DLLs from its system folder only.", L"armview",
              MB_ICONERROR);
  return false;
}

// The linker (binutils 2.43, Debian 13) makes the import address tables read-only, as
// Windows' own linker does, but mingw-w64's delay-load helper (12.0) writes each loaded
// function's address there without first making its place writable: the first call into a
// delay-loaded DLL would fault. The link (-Wl,--wrap) routes every such call through here.
extern "C" {
FARPROC __real___delayLoadHelper2(const void *descriptor, FARPROC *entry);

FARPROC __wrap___delayLoadHelper2(const void *descriptor, FARPROC *entry) {
  DWORD protection = 0;
  const bool opened = VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
  const FARPROC function = __real___delayLoadHelper2(descriptor, entry);
  if (opened)
    VirtualProtect(entry, sizeof *entry, protection, &protection);
  return function;
}
}
