// Hostile text in the Add Joint prompts: very long text, text that is not ASCII, bytes that
// are not UTF-8, control characters. The program must neither crash nor hang, must keep at
// most the prompts' 200 characters of it, and must take only the leading decimal number of
// what it kept. Run in-process through the real dialogs (the field is filled by the
// toolkit's own paste), and in the real program with real typing and real pastes.
#include "DispBox.h"
#include "Main.h"
#include "dialog_answerer.h"
#include "joints.h"
#include "xharness.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_utf8.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

DispBox *display = nullptr;

// Passes of the program's own loop until nothing is left to draw; false if that never
// happens.
bool settle() {
  for (int pass = 0; pass < 100000; ++pass) {
    Fl::check();
    if (!pollChain(display))
      return true;
  }
  return false;
}

Joint *tip() {
  Joint *j = base;
  while (j && j->getConnected())
    j = j->getConnected();
  return j;
}

class HostileInput : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    display = buildMainWindow();
    char name[] = "test_hostile_input";
    char *argv[] = {name, nullptr};
    showMainWindow(1, argv, display);
    for (int pass = 0; pass < 2000 && !display->visible(); ++pass)
      Fl::wait(0.01);
  }
};

std::string repeat(const std::string &piece, size_t bytes) {
  std::string text;
  while (text.size() < bytes)
    text += piece;
  return text;
}

// The prompts' field takes this many characters at most.
constexpr size_t fieldCharacters = 200;

bool isUtf8(const std::string &text) {
  return text.empty() || fl_utf8test(text.data(), static_cast<unsigned>(text.size())) != 0;
}

// Characters as the toolkit counts them against a field's maximum: a UTF-8 sequence by its
// lead byte, a byte that cannot start one as one character.
size_t characters(const std::string &text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count)
    at += std::max(1, fl_utf8len(text[at]));
  return count;
}

TEST_F(HostileInput, PromptsTakeOnlyTheLeadingNumberAndSurviveTheRest) {
  ASSERT_TRUE(display->visible());
  const size_t big = 100 * 1024;
  std::mt19937 random(4);
  std::string noise = "3 ";
  while (noise.size() < big)
    noise += static_cast<char>(1 + random() % 255); // every byte but NUL

  const struct {
    const char *what;
    std::string text;
    double value; // -1: the command ends at the first prompt
  } cases[] = {
      {"100 kB of letters", repeat("x", big), 0},
      {"a number, then 100 kB of UTF-8", "7" + repeat("\xc3\xa9\xe4\xb8\xad", big), 7},
      {"100 kB of digits: 200 of them are kept", repeat("9", big),
       std::stod(std::string(200, '9'))},
      {"400 digits: too large, were all of them kept", "1" + repeat("0", 400), 1e199},
      {"100 kB of zeros after the point", "0." + repeat("0", big) + "5", 0},
      {"a number, then 100 kB of random bytes", noise, 3},
      {"bytes that are not UTF-8", "12\xff\xfe\xc3", 12},
      {"100 kB of a byte that is never UTF-8", repeat("\xff", big), 0},
      {"a number, then 100 kB of stray UTF-8 bytes", "4" + repeat("\xfc\x80\xbf", big), 4},
      {"a cut-off UTF-8 sequence", "\xc3", 0},
      {"full-width digits", "\xef\xbc\x94\xef\xbc\x92", 0},
      {"Arabic-Indic digits", "\xd9\xa3\xd9\xa5", 0},
      {"a Unicode minus sign", std::string("\xe2\x88\x92") + "5", 0},
      {"a no-break space", std::string("\xc2\xa0") + "5", 0},
      {"white-space control characters", "\t\n\v\f\r5", 5},
      {"other control characters", "\x1b[5~\a\b\x7f", 0},
      {"control characters after a number", "5\x01\x02\x03", 5},
      {"a NUL inside the text", std::string("8\0-1", 4), 8},
      {"an exponent too large", "1e99999999999999999999", -1},
  };

  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const int joints = numJoints;
    DialogAnswerer answerer;
    for (int prompt = 0; prompt < 3; ++prompt)
      answerer.push({c.text, "OK"});
    answerer.push({"", "Prismatic"});
    addbutton_Callback(nullptr, nullptr);

    EXPECT_EQ(answerer.stuck, 0) << "a dialog was never drawn with the text";
    EXPECT_EQ(answerer.error, "");
    ASSERT_FALSE(answerer.fieldTexts.empty());
    // A paste drops trailing white space. The field keeps UTF-8 only (FLTK 1.4.3 corrupts
    // its heap drawing anything else), and at most its maximum of it.
    std::string pasted = c.text;
    while (!pasted.empty() && std::isspace(static_cast<unsigned char>(pasted.back())))
      pasted.pop_back();
    const std::string &field = answerer.fieldTexts[0];
    EXPECT_TRUE(isUtf8(field));
    EXPECT_LE(characters(field), fieldCharacters);
    if (isUtf8(pasted)) {
      EXPECT_EQ(field, pasted.substr(0, field.size())) << "not the text's beginning";
      EXPECT_EQ(characters(field), std::min(characters(pasted), fieldCharacters));
    }
    if (c.value < 0) {
      EXPECT_EQ(answerer.pending(), 3u) << "the command went on after a refused number";
      EXPECT_EQ(numJoints, joints);
    } else {
      EXPECT_EQ(answerer.pending(), 0u);
      ASSERT_EQ(numJoints, joints + 1);
      const Joint *added = tip();
      EXPECT_EQ(added->getLength(), c.value);
      EXPECT_EQ(added->getAngleY(), c.value);
      EXPECT_EQ(added->getAngleZ(), c.value);
    }
    answerer.clear();
    EXPECT_TRUE(settle()) << "the display never caught up";
    if (numJoints > joints)
      rembutton_Callback(nullptr, nullptr);
    EXPECT_TRUE(settle());
  }
}

// The same through the X server: the program as a user starts it, text typed with real key
// events (xdotool maps keys for characters the keyboard lacks), control keys pressed.
TEST(HostileTyping, UnicodeAndControlKeysInThePromptsLeaveTheProgramWorking) {
  if (std::system("command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xdotool is not installed";
  xh::Xvfb server;
  xh::Program app(server);
  const xh::Window main = app.waitForMainWindow();
  ASSERT_NE(main, 0u);
  const xh::Rect cell3{60, 210, 37, 120}; // where the fourth joint's slider goes
  const xh::Image before = server.captureWhenStill(main, cell3);
  std::vector<xh::Window> known = {main};

  auto xdotool = [&](const std::string &args) {
    // xdotool reads the text in the locale's encoding: without a UTF-8 locale (a fresh
    // machine often has no LANG at all) it refuses anything that is not ASCII.
    const std::string command = "DISPLAY=" + server.name() + " LC_ALL=C.UTF-8 xdotool " + args;
    return std::system(command.c_str()) == 0;
  };
  auto nextDialog = [&] { return server.nextDialog(app.pid(), known); };

  server.click(main, 75, 14); // Add Joint
  ASSERT_NE(nextDialog(), 0u) << "no length prompt";
  EXPECT_TRUE(xdotool("type --delay 2 '\xc3\xa9\xe2\x82\xac\xe4\xb8\xad\xe6\x96\x87 "
                      "\xd9\xa3 \xf0\x9d\x9f\x98 \xce\xa9'"));
  EXPECT_TRUE(xdotool("key Return"));

  ASSERT_NE(nextDialog(), 0u) << "no angle Z prompt: the typed text was not taken as 0";
  std::string controls;
  for (char letter = 'a'; letter <= 'z'; ++letter)
    controls += std::string(" ctrl+") + letter;
  EXPECT_TRUE(xdotool("key --delay 2" + controls + " BackSpace Delete Home End Insert"));
  EXPECT_TRUE(xdotool("type --delay 2 2"));
  EXPECT_TRUE(xdotool("key Return"));

  ASSERT_NE(nextDialog(), 0u) << "no angle Y prompt: no control key may make a number negative";
  EXPECT_TRUE(xdotool("type --delay 0 5" + std::string(500, 'x')));
  EXPECT_TRUE(xdotool("key Return"));

  const xh::Window kind = nextDialog();
  ASSERT_NE(kind, 0u) << "no kind dialog";
  EXPECT_TRUE(xdotool("key Return"));
  EXPECT_TRUE(server.waitUntilGone(kind));

  const xh::Image added = server.captureWhenStill(main, cell3);
  EXPECT_NE(added, before) << "no slider for the new joint";
  server.focus(main);
  server.key(XK_Escape);
  int status = -1;
  ASSERT_TRUE(app.waitForExit(&status)) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << app.stderrText();

  // The numbers taken: the same slider, its value shown, as the plain answers 0, 2 and 5
  // give in a new run of the program.
  xh::Program plain(server);
  const xh::Window plainMain = plain.waitForMainWindow();
  ASSERT_NE(plainMain, 0u);
  ASSERT_TRUE(xh::waitUntil([&] { return xh::drawn(server.capture(plainMain, xh::displayArea)); }));
  std::vector<xh::Window> plainKnown = {plainMain};
  server.click(plainMain, 75, 14); // Add Joint
  for (const char *answer : {"0\n", "2\n", "5\n"}) {
    const xh::Window prompt = server.nextDialog(plain.pid(), plainKnown);
    ASSERT_NE(prompt, 0u) << "no prompt for the plain answer " << answer;
    server.typeText(prompt, answer);
  }
  const xh::Window plainKind = server.nextDialog(plain.pid(), plainKnown);
  ASSERT_NE(plainKind, 0u) << "no kind dialog for the plain answers";
  server.key(XK_Return);
  EXPECT_TRUE(server.waitUntilGone(plainKind));
  EXPECT_EQ(added, server.captureWhenStill(plainMain, cell3))
      << "the new joint's slider differs from the one of the plain answers 0, 2 and 5";
}

// xdotool with the server's display, in a UTF-8 locale: it reads the text in the locale's
// encoding, and a fresh machine often has no LANG at all.
bool xdotool(const xh::Xvfb &server, const std::string &args) {
  const std::string command = "DISPLAY=" + server.name() + " LC_ALL=C.UTF-8 xdotool " + args;
  return std::system(command.c_str()) == 0;
}

// The slider cell of the joint at index i (from 0) in the window: three cells a row.
xh::Rect sliderCell(int i) { return {46 + 67 * (i % 3), 60 + 150 * (i / 3), 65, 140}; }

// Words that a C library reads as numbers of their own, typed into the length prompt: the
// prompt takes only a leading decimal number, so they are no number (0) and the command goes
// on to the next prompt; a number too large for a double ends the command, as a refused one.
// An accepted word's joint is finished as a hinge at angles 0: it must add a slider and
// draw the very picture that a joint of length 0 typed as "0" drew (a length read as 16, as
// strtod reads "0x1p4", or as infinity, would not).
TEST(HostileTyping, SpecialNumbersTypedInThePrompt) {
  if (std::system("command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xdotool is not installed";
  const struct {
    const char *text;
    bool goesOn;
  } cases[] = {{"0", true},     {"nan", true},    {"inf", true},    {"-infinity", true},
               {"0x1p4", true}, {"1e400", false}, {"-1e400", false}};
  xh::Xvfb server;
  xh::Program app(server);
  const xh::Window main = app.waitForMainWindow();
  ASSERT_NE(main, 0u) << app.stderrText();
  ASSERT_TRUE(xh::waitUntil([&] { return xh::drawn(server.capture(main, xh::displayArea)); }));
  int joints = 3;
  xh::Image lengthZero; // the view after the joint typed as "0"
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<xh::Window> known = {main};
    server.click(main, 75, 14); // Add Joint
    const xh::Window prompt = server.nextDialog(app.pid(), known);
    ASSERT_NE(prompt, 0u) << "no length prompt";
    EXPECT_TRUE(xdotool(server, std::string("type --delay 2 -- '") + c.text + "'"));
    EXPECT_TRUE(xdotool(server, "key Return"));
    ASSERT_TRUE(server.waitUntilGone(prompt));
    if (c.goesOn) {
      const xh::Window next = server.nextDialog(app.pid(), known);
      ASSERT_NE(next, 0u) << "no angle Z prompt";
      server.typeText(next, "0\n");
      EXPECT_TRUE(server.waitUntilGone(next));
      ASSERT_NE(server.nextDialog(app.pid(), known), 0u) << "no angle Y prompt";
      server.typeText(known.back(), "0\n");
      ASSERT_NE(server.nextDialog(app.pid(), known), 0u) << "no kind dialog";
      server.key(XK_Return); // a hinge
      EXPECT_TRUE(xh::waitUntil([&] { return server.windowsOf(app.pid()).size() == 1; }));
      const xh::Rect cell = sliderCell(joints++);
      EXPECT_TRUE(xh::waitUntil([&] {
        const xh::Image window = server.capture(main);
        const xh::Rgb grey = xh::background(window);
        return window.crop(cell).count([&](xh::Rgb p) { return p != grey; }) > 100;
      })) << "no slider for the new joint at "
          << cell;
      const xh::Image view = server.captureWhenStill(main, xh::displayArea);
      if (lengthZero.width() == 0)
        lengthZero = view;
      else
        EXPECT_EQ(view, lengthZero) << "the joint is not drawn as one of length 0";
    } else {
      EXPECT_EQ(server.waitForNewWindow(app.pid(), known, 2.0), 0u) << "the command went on";
    }
    EXPECT_TRUE(xh::waitUntil([&] { return server.windowsOf(app.pid()).size() == 1; }));
  }
  server.focus(main);
  server.key(XK_Escape);
  int status = -1;
  ASSERT_TRUE(app.waitForExit(&status)) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << app.stderrText();
}

// Where the top of an upright arm of the given length shows in the view (eye at 2.5 up and
// 12 back, a frustum 2 wide at distance 2 over 452 pixels; the front faces are at z = 1).
double topRowFor(double armLength) { return 226 - 226 * 2 * (armLength - 2.5) / (12 - 1); }

// Text far past the prompts' 200 characters, pasted from another program's clipboard with
// Ctrl+V and typed key by key, as a user would: on FLTK 1.4.3 a field holding such text
// corrupted the heap when drawn. The program must go on, and the command must read only
// the first 200 characters.
TEST(HostileTyping, TextPastThePromptsCapIsCutAndTheProgramGoesOn) {
  if (std::system("command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xdotool is not installed";
  const std::string zeros(400, '0');
  const struct {
    const char *what;
    bool paste; // else typed
    std::string text;
    double length; // of the added joint; -1: the number is accepted, then the command is left
  } cases[] = {
      // 1e400 is too large and refused; cut to 200 characters it is 1e199, and accepted.
      {"1 and 400 zeros, pasted", true, "1" + zeros, -1},
      {"1 and 400 zeros, typed", false, "1" + zeros, -1},
      {"2, then UTF-8 text, pasted", true, "2" + repeat("\xc3\xa9\xe4\xb8\xad", 20000), 2},
      // 601 characters: 1501 bytes.
      {"2, then UTF-8 text, typed", false, "2" + repeat("\xc3\xa9\xe4\xb8\xad", 1500), 2},
      {"1, then bytes that are not UTF-8, pasted", true, "1" + repeat("\xff\xfe\xc3(\x80", 20000),
       1},
  };
  xh::Xvfb server;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    xh::Program app(server);
    const xh::Window main = app.waitForMainWindow();
    ASSERT_NE(main, 0u) << app.stderrText();
    ASSERT_TRUE(xh::waitUntil([&] { return xh::drawn(server.capture(main, xh::displayArea)); }));
    std::vector<xh::Window> known = {main};
    auto nextDialog = [&] { return server.nextDialog(app.pid(), known); };

    server.click(main, 75, 14); // Add Joint
    ASSERT_NE(nextDialog(), 0u) << "no length prompt";
    if (c.paste) {
      xh::SelectionOwner clipboard(server, "CLIPBOARD", c.text);
      ASSERT_TRUE(clipboard.owns());
      // The program asks the clipboard's owner for the text and gets it some time after the
      // keys: Return must wait until the field shows it.
      const xh::Window prompt = known.back();
      const xh::Rect whole{0, 0, server.geometry(prompt).w, server.geometry(prompt).h};
      const xh::Image before = server.captureWhenStill(prompt, whole);
      server.chord(XK_Control_L, XK_v);
      EXPECT_TRUE(xh::waitUntil([&] { return server.capture(prompt, whole) != before; }))
          << "nothing was pasted";
      server.captureWhenStill(prompt, whole);
      server.key(XK_Return);
      ASSERT_NE(nextDialog(), 0u) << "no angle Z prompt\n" << app.stderrText();
    } else {
      EXPECT_TRUE(xdotool(server, "type --delay 1 '" + c.text + "'"));
      EXPECT_TRUE(xdotool(server, "key Return"));
      ASSERT_NE(nextDialog(), 0u) << "no angle Z prompt\n" << app.stderrText();
    }

    if (c.length < 0) {
      server.key(XK_Escape);
      EXPECT_TRUE(server.waitUntilGone(known.back()));
    } else {
      server.typeText(known.back(), "0\n");
      ASSERT_NE(nextDialog(), 0u) << "no angle Y prompt";
      server.typeText(known.back(), "0\n");
      ASSERT_NE(nextDialog(), 0u) << "no kind dialog";
      server.key(XK_Return); // a hinge, upright at 0
      const double top = topRowFor(4.9 + c.length);
      EXPECT_TRUE(xh::waitUntil([&] {
        const xh::Image view = server.capture(main, xh::displayArea);
        return std::fabs(view.bounds([](xh::Rgb p) { return !xh::isBlack(p); }).y - top) <= 1;
      })) << "the arm does not reach up to row "
          << top;
    }
    EXPECT_TRUE(xh::waitUntil([&] { return server.windowsOf(app.pid()).size() == 1; }));
    server.focus(main);
    server.key(XK_Escape);
    int status = -1;
    ASSERT_TRUE(app.waitForExit(&status)) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)))
        << "\n"
        << app.stderrText();
  }
}

} // namespace
