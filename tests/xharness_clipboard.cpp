// A selection owner that offers a text to paste, as another program would.
#include "xharness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace xh {

SelectionOwner::SelectionOwner(const Xvfb &server, const std::string &selection, std::string bytes)
    : bytes_(std::move(bytes)) {
  dpy_ = XOpenDisplay(server.name().c_str());
  if (!dpy_)
    throw std::runtime_error("cannot open display " + server.name());
  window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  selection_ = XInternAtom(dpy_, selection.c_str(), False);
  XSetSelectionOwner(dpy_, selection_, window_, CurrentTime);
  owns_ = XGetSelectionOwner(dpy_, selection_) == window_;
  thread_ = std::thread([this] { serve(); });
}

SelectionOwner::~SelectionOwner() {
  stop_ = true;
  thread_.join();
  XDestroyWindow(dpy_, window_);
  XCloseDisplay(dpy_);
}

void SelectionOwner::serve() {
  const Atom targets = XInternAtom(dpy_, "TARGETS", False);
  const Atom text[] = {XInternAtom(dpy_, "UTF8_STRING", False), XA_STRING,
                       XInternAtom(dpy_, "TEXT", False)};
  while (!stop_) {
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, 20);
    while (XPending(dpy_)) {
      XEvent event;
      XNextEvent(dpy_, &event);
      if (event.type != SelectionRequest)
        continue;
      const XSelectionRequestEvent &request = event.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.display = dpy_;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.time = request.time;
      // An old client may leave the property out: then it is the target's name.
      const Atom property = request.property != None ? request.property : request.target;
      if (request.target == targets) {
        Atom offered[4] = {targets, text[0], text[1], text[2]};
        XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(offered), 4);
        reply.property = property;
      } else if (std::find(std::begin(text), std::end(text), request.target) != std::end(text)) {
        XChangeProperty(dpy_, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(bytes_.data()),
                        static_cast<int>(bytes_.size()));
        reply.property = property;
      } else {
        reply.property = None;
      }
      XSendEvent(dpy_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
      XFlush(dpy_);
    }
  }
}

} // namespace xh
