#ifdef _WIN32
#define NOMINMAX // windows.h would otherwise turn std::max into its macro
#endif
#include "platform.h"

#include "DispBox.h"
#include "Main.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#include <FL/platform.H>
#include <windows.h>
#elif defined(FLTK_USE_WAYLAND)
#include <FL/platform.H>
#endif

#if FL_API_VERSION < 10400
#include <FL/x.H>
#include <GL/glx.h>

#include <cstring>
#endif

bool loadDllsFromSystemFolderOnly() {
#ifdef _WIN32
  if (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return true;
  MessageBoxW(nullptr, L"Windows refused to load DLLs from its system folder only.", L"armview",
              MB_ICONERROR);
  return false;
#else
  return true;
#endif
}

#ifdef _WIN32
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
#endif

std::string programName(int argc, char **argv) {
  std::string path = argc > 0 && argv[0] ? argv[0] : "";
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    path.erase(0, 2);
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos)
    path.erase(0, slash + 1);
#ifdef _WIN32
  // Windows keeps the extension in argv[0] when it is given ("armview.exe" from Explorer,
  // "armview" from a prompt); the title is the same either way.
  const std::string extension = ".exe";
  if (path.size() > extension.size() &&
      std::equal(extension.rbegin(), extension.rend(), path.rbegin(),
                 [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); }))
    path.erase(path.size() - extension.size());
#endif
  return path.empty() ? "armview" : path;
}

bool setIconFromResources() {
#ifdef _WIN32
  // The executable's icon resource holds every size the shell asks for; the title bar and
  // the taskbar take theirs from it rather than scaling the 32-pixel picture.
  HINSTANCE module = GetModuleHandle(nullptr);
  HICON bigIcon =
      static_cast<HICON>(LoadImage(module, MAKEINTRESOURCE(1), IMAGE_ICON,
                                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  HICON smallIcon = static_cast<HICON>(LoadImage(module, MAKEINTRESOURCE(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0));
  if (bigIcon) {
    Fl_Window::default_icons(bigIcon, smallIcon ? smallIcon : bigIcon); // the toolkit copies them
    DestroyIcon(bigIcon);
    if (smallIcon)
      DestroyIcon(smallIcon);
    return true;
  }
#endif
  return false;
}

void selectAll(Fl_Input *field) {
#if FL_API_VERSION >= 10400
  field->insert_position(field->size(), 0);
#else
  field->position(field->size(), 0);
#endif
}

namespace {

#if FL_API_VERSION < 10400
bool hasGlxExtension(const char *name) {
  const char *list = glXQueryExtensionsString(fl_display, fl_screen);
  if (!list)
    return false;
  const size_t len = std::strlen(name);
  for (const char *p = list; (p = std::strstr(p, name)) != nullptr; p += len) {
    if ((p == list || p[-1] == ' ') && (p[len] == ' ' || p[len] == '\0'))
      return true;
  }
  return false;
}
#endif

#ifdef FLTK_USE_WAYLAND
void redrawAtRest(void *display) {
  if (window->visible())
    static_cast<DispBox *>(display)->redraw();
}
#endif

} // namespace

void unpaceSwaps(DispBox *display) {
#if FL_API_VERSION >= 10400
  // The toolkit's own call works on X11 and Wayland alike; GLX calls would crash on a
  // Wayland display.
  display->swap_interval(0);
#else
  // Ask for unpaced swaps where the driver allows it; calling an extension it does not list
  // can raise X errors, so check first.
  const Window xid = fl_xid(display);
  if (hasGlxExtension("GLX_EXT_swap_control")) {
    auto swapInterval = reinterpret_cast<void (*)(Display *, GLXDrawable, int)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXSwapIntervalEXT")));
    if (swapInterval)
      swapInterval(fl_display, xid, 0);
  } else if (hasGlxExtension("GLX_MESA_swap_control")) {
    auto swapInterval = reinterpret_cast<int (*)(unsigned)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXSwapIntervalMESA")));
    if (swapInterval)
      swapInterval(0);
  }
#endif
}

// On Wayland the toolkit (1.4.3) skips the swap of a draw made while the compositor's frame
// callback for the previous frame is pending, and never makes it up: under weston the last
// draw of every easing went unshown, the arm resting a few steps short of its slider. So
// once the chain has caught up, it is drawn once more 0.1 s later, a few of weston's
// refreshes on; measured so, every easing's last draw was shown. At rest a draw changes
// nothing. One timer at a time: an easing that ends before the last one's timer fires
// replaces it.
void showLastDraw(DispBox *display) {
#ifdef FLTK_USE_WAYLAND
  if (fl_wl_display()) {
    Fl::remove_timeout(redrawAtRest, display);
    Fl::add_timeout(0.1, redrawAtRest, display);
  }
#else
  (void)display;
#endif
}
