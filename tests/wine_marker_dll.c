// A DLL left where a program may find it: when loaded, it leaves an empty file named after
// itself in the folder that ARMVIEW_MARKERS names (a Windows path), and does nothing else.
// tests/wine_planted_dlls.sh plants copies of it under the names that must never load.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH)
    return TRUE;
  wchar_t marker[2 * MAX_PATH], path[MAX_PATH];
  const DWORD dirLength = GetEnvironmentVariableW(L"ARMVIEW_MARKERS", marker, MAX_PATH);
  const DWORD pathLength = GetModuleFileNameW(self, path, MAX_PATH);
  if (dirLength == 0 || dirLength >= MAX_PATH || pathLength == 0 || pathLength >= MAX_PATH)
    return TRUE;
  const wchar_t *name = path + pathLength;
  while (name > path && name[-1] != L'\\' && name[-1] != L'/')
    --name;
  lstrcatW(marker, L"\\");
  lstrcatW(marker, name);
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  return TRUE;
}
