// A long session of Add Joint and Remove Joint through the real commands, with the real
// dialogs answered and the windows drawn between commands, for memory checks: run it under
// valgrind or LeakSanitizer for leaks, and compare the resident memory it prints before and
// after. On DISPLAY when set, else on a private Xvfb of its own.
//
// Usage: memory_session [CYCLES [CHAIN]]
//   CYCLES Add Joint / Remove Joint pairs (default 10000), then one chain grown to CHAIN
//   joints (default 1000), removed down to none, and the three joints of the start added
//   again. Exit status 0 when every command did what it should.
#include "DispBox.h"
#include "Main.h"
#include "dialog_answerer.h"
#include "joints.h"
#include "xharness.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

DispBox *display = nullptr;
DialogAnswerer *answerer = nullptr;
int failures = 0;

void fail(const std::string &what) {
  if (++failures <= 10)
    std::fprintf(stderr, "memory_session: %s\n", what.c_str());
}

// A field of /proc/self/status in kB, such as VmRSS.
long statusKb(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t len = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, len, field) == 0 && line[len] == ':')
      return std::atol(line.c_str() + len + 1);
  return -1;
}

// Bytes the C heap has handed out and not had back: tells growth of the program's (and the
// libraries') live data from pages that the allocator merely keeps.
long heapInUseKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

int chainLength() {
  int n = 0;
  for (Joint *j = base; j; j = j->getConnected())
    ++n;
  return n;
}

// Passes of the program's own loop until nothing is left to draw.
void settle() {
  for (int pass = 0; pass < 100000; ++pass) {
    Fl::check();
    if (!pollChain(display))
      return;
  }
  fail("the display never caught up");
}

const char *const kinds[] = {"Prismatic", "Hinge (Rot Z)", "Rotary (Rot Y)"};

void addJoint(int kind) {
  const int before = numJoints;
  answerer->push({"1.5", "OK"});
  answerer->push({"30", "OK"});
  answerer->push({"45", "OK"});
  answerer->push({"", kinds[kind]});
  addbutton_Callback(nullptr, nullptr);
  if (answerer->pending() != 0 || !answerer->error.empty())
    fail("Add Joint did not ask what it should " + answerer->error);
  if (numJoints != before + 1)
    fail("Add Joint did not add a joint");
  answerer->clear();
  settle();
}

void removeJoint() {
  const int before = numJoints;
  if (!base)
    answerer->push({"", "Close"});
  rembutton_Callback(nullptr, nullptr);
  if (answerer->pending() != 0 || !answerer->error.empty())
    fail("Remove Joint did not answer as it should " + answerer->error);
  if (numJoints != (before > 0 ? before - 1 : 0))
    fail("Remove Joint did not remove the tip");
  answerer->clear();
  settle();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int chain = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (!std::getenv("DISPLAY")) {
    // Kept to the end: the toolkit holds its connection until exit; the server ends with the
    // process (its death signal).
    static xh::Xvfb *const server = new xh::Xvfb;
    setenv("DISPLAY", server->name().c_str(), 1);
  }

  display = buildMainWindow();
  showMainWindow(1, argv, display);
  DialogAnswerer dialogs;
  answerer = &dialogs;
  for (int pass = 0; pass < 100000 && !(window->visible() && display->visible()); ++pass)
    Fl::wait(0.01);
  settle();
  const int children = window->children();

  // The first dialogs and draws create what the toolkit keeps for the whole run (the
  // dialog, fonts, GL state): leave that out of the comparison.
  for (int i = 0; i < 10; ++i) {
    addJoint(i % 3);
    removeJoint();
  }
  const long rssBefore = statusKb("VmRSS");
  const long heapBefore = heapInUseKb();

  // Resident memory at every tenth of the cycles: a leak grows steadily, the allocator's
  // and the libraries' caches level off.
  std::string trend;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) {
    addJoint(i % 3);
    removeJoint();
    if (cycles >= 10 && (i + 1) % (cycles / 10) == 0)
      trend += " " + std::to_string(statusKb("VmRSS"));
  }
  const double cycleSeconds = secondsSince(start);
  const long rssCycles = statusKb("VmRSS");
  const long heapCycles = heapInUseKb();

  start = std::chrono::steady_clock::now();
  while (numJoints < chain)
    addJoint(numJoints % 3);
  const int grown = chainLength();
  const long rssGrown = statusKb("VmRSS");
  while (base)
    removeJoint();
  removeJoint(); // on the empty chain: the message
  const int emptied = chainLength();
  for (int kind : {2, 0, 1})
    addJoint(kind);
  const double chainSeconds = secondsSince(start);
  const long rssAfter = statusKb("VmRSS");
  const long heapAfter = heapInUseKb();

  if (grown != chain || emptied != 0 || chainLength() != 3 || numJoints != 3)
    fail("the chain is not as the commands left it");
  if (window->children() != children)
    fail("the window's children do not match the chain");
  if (dialogs.stuck > 0)
    fail(std::to_string(dialogs.stuck) + " dialogs were never drawn");

  auto percent = [&](long kb) { return 100.0 * (kb - rssBefore) / rssBefore; };
  std::printf("memory_session: %d Add/Remove cycles in %.1f s (%.2f ms a cycle), %d dialogs\n",
              cycles, cycleSeconds, cycles ? 1000 * cycleSeconds / cycles : 0.0, dialogs.answered);
  std::printf("memory_session: chain grown to %d joints and removed again in %.1f s\n", grown,
              chainSeconds);
  std::printf("memory_session: VmRSS before the cycles  %7ld kB\n", rssBefore);
  std::printf("memory_session: VmRSS after the cycles   %7ld kB (%+.1f%%)\n", rssCycles,
              percent(rssCycles));
  std::printf("memory_session: VmRSS at %4d joints      %7ld kB (%+.1f%%)\n", grown, rssGrown,
              percent(rssGrown));
  std::printf("memory_session: VmRSS after the chain    %7ld kB (%+.1f%%)\n", rssAfter,
              percent(rssAfter));
  std::printf("memory_session: VmHWM                    %7ld kB\n", statusKb("VmHWM"));
  std::printf("memory_session: VmRSS at each tenth of the cycles (kB):%s\n", trend.c_str());
  // valgrind and the sanitizers bring their own allocator, which glibc cannot see into.
  if (heapBefore > 0)
    std::printf("memory_session: heap in use before, after the cycles, after the chain: "
                "%ld, %ld, %ld kB\n",
                heapBefore, heapCycles, heapAfter);
  std::printf("memory_session: %s\n", failures ? "FAILED" : "commands all did what they should");
  return failures ? 1 : 0;
}
