// The sysop's function keys, the DOS shell, the chat and the saved screen,
// against the fake platform. A second emulator plays the caller's terminal,
// so that what the caller sees can be compared with the local screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screen_text.h"
#include "terminal/emulator.h"

namespace door {
namespace {

// Second bytes of extended keys, which a PC keyboard delivers after a NUL. They are also ordinary
// letters, 65 being 'A', so the NUL in front is what makes the difference.
constexpr unsigned char F7 = 65, F8 = 66, F9 = 67, F10 = 68;
constexpr unsigned char CtrlPgUp = 132, CtrlPgDn = 118, CtrlRight = 116, CtrlLeft = 115;

// The list form keeps the leading NUL in the string. Built from a C string, the text would end at
// that NUL and come out empty.
std::string Extended(unsigned char code) { return std::string{'\0', static_cast<char>(code)}; }

using testing_support::RowText;

// The caller's terminal: draws every byte the door has sent so far.
struct CallerTerminal {
  CallerTerminal() { emulator.LocalScreenInit(); }
  // The fake line keeps the door's whole output, and seen marks how much of it has been drawn, so
  // each byte reaches the emulator once. A test that empties sent must not call this afterwards:
  // with seen beyond the end, substr throws.
  void Catch(const std::string& sent) {
    emulator.Emulate(std::string_view(sent).substr(seen));
    seen = sent.size();
  }
  platform::TextScreen screen;
  platform::FakeSpeaker speaker;
  // Has to come after screen and speaker, which it is built from.
  terminal::Emulator emulator{screen, speaker};
  size_t seen = 0;
};

// One step of a script: bytes from the caller (source 0), keys of the sysop
// (source 1: one key per character, or one extended key), or a wait.
struct Step {
  int source;
  std::string keys;
  // The clock moves on before any keys of the same step are handed over.
  int64_t waitMs = 0;
};
Step Caller(std::string bytes) { return {0, std::move(bytes)}; }
Step Sysop(std::string keys) { return {1, std::move(keys)}; }
// A wait is a caller step without bytes: nothing is typed, just the clock moves.
Step Wait(int64_t ms) { return {0, "", ms}; }

// What the two screens showed just before the sysop's closing ESC.
struct ChatView {
  platform::TextScreen local;
  platform::TextScreen remote;
};

// A door in a call with the sysop at hand, and the caller's terminal.
struct SysopRig {
  SysopRig() {
    door.info.GraphicsMode = terminal::GraphicsMode::Ansi;
    door.info.LineOpen = true;
    door.info.UserName = "JOHN SMITH";
    door.info.BbsName = "The Board!";
    door.info.SysopName = "Sam Sysop";
    door.info.TimeLeft = 45;
    door.info.Security = 10;
    door.Screen().LocalScreenInit();
    // The door draws in rows 1 to 23. Rows 24 and 25 lie outside the window and hold the status
    // lines.
    door.Screen().SetWindow(1, 1, 80, 23);
    fake.line.dropWhenEmpty = false;
    door.LastActivityTime = door.LastTickTime = 43200;  // noon, as the fake clock
  }

  // One poll with the sysop's extended key waiting; the key never comes out.
  void Press(unsigned char code) {
    fake.keyboard.Press(Extended(code));
    // 7 is neither the caller's 0 nor the sysop's 1. If it is still there afterwards, GetKey did
    // not report a source for a key that it handled itself.
    int16_t source = 7;
    EXPECT_EQ(door.GetKey(source), "");
    EXPECT_EQ(source, 7);
  }

  // Feeds the steps, each when the one before has been read; then onDone.
  void Play(std::vector<Step> steps, std::function<void()> onDone = nullptr) {
    // The position sits behind a shared pointer because the lambda's own captures are const, and
    // because a std::function may be copied: the copies then go on counting together.
    auto next = std::make_shared<size_t>(0);
    fake.idle.onIdle = [this, steps = std::move(steps), next, onDone] {
      // Waits until both inputs have been read empty, so one step cannot overtake another. A
      // position beyond steps.size() means that onDone has already had its turn.
      if (!fake.line.input.empty() || !fake.keyboard.keys.empty() || *next > steps.size()) return;
      if (*next == steps.size()) {
        // Moved on before onDone is called, so an idle call that comes while it runs, or after it,
        // does not start it again.
        ++*next;
        if (onDone) onDone();
        return;
      }
      const Step& step = steps[(*next)++];
      if (step.waitMs > 0) fake.clock.Advance(step.waitMs);
      if (step.source == 0) fake.line.Type(step.keys);
      // A leading NUL marks one extended key, which must go in whole; other text is typed as one
      // key per character. The empty test matters because keys[0] of an empty string is also NUL
      // and would press an empty key.
      if (step.source == 1 && !step.keys.empty() && step.keys[0] == '\0') fake.keyboard.Press(step.keys);
      if (step.source == 1 && !step.keys.empty() && step.keys[0] != '\0') fake.keyboard.Type(step.keys);
    };
  }

  // F10, the steps, then the sysop's ESC; returns both screens before the ESC.
  ChatView RunChat(std::vector<Step> steps) {
    ChatView view;
    // The lambda refers to the local view. That works because the chat runs to its end inside
    // Press, before this function returns.
    Play(std::move(steps), [&] {
      // The caller's terminal first has to draw what is still outstanding, or the remote copy
      // would be older than the local one.
      caller.Catch(fake.line.sent);
      view.local = fake.screen;
      view.remote = caller.screen;
      fake.keyboard.Press("\x1B");
    });
    // Returns after the ESC from the handler above has closed the chat. Press also checks that the
    // F10 did not come out as a key.
    Press(F10);
    caller.Catch(fake.line.sent);
    // The handler refers to view, which is about to go out of scope, so it must not stay
    // installed.
    fake.idle.onIdle = nullptr;
    return view;
  }

  platform::FakePlatform fake;
  // Takes fake.platform, so fake has to be declared above it.
  Door door{fake.platform};
  CallerTerminal caller;
};

class SysopTest : public ::testing::Test, protected SysopRig {
 protected:
  // A handler left by Play refers to this rig and may still be set if a test ended early or by an
  // exception.
  void TearDown() override { fake.idle.onIdle = nullptr; }
};

// ---- Function keys ---------------------------------------------------------

TEST_F(SysopTest, F7AndF9EndTheCallThroughDoorExit) {
  struct Case {
    const char* name;
    unsigned char key;
    bool lineOpen;
    int consoleClears;
    bool hungUp;
  } cases[] = {
      {"F7 with a caller", F7, true, 1, false},
      {"F9 with a caller hangs up", F9, true, 2, true},
      {"F9 in local mode has no line to drop", F9, false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own door and platform, because the one before has gone through the exit.
    platform::FakePlatform fake;
    Door door(fake.platform);
    door.info.LineOpen = c.lineOpen;
    door.LastActivityTime = door.LastTickTime = 43200;  // no minute tick due
    fake.line.dropWhenEmpty = false;
    fake.keyboard.Press(Extended(c.key));
    int16_t source = 0;
    // Under the fake platform the end of the program arrives as an exception, so the state after
    // DoorExit can still be looked at.
    EXPECT_THROW(door.GetKey(source), ProgramEnd);
    EXPECT_FALSE(door.info.LineOpen);       // DoorExit closed the line
    EXPECT_EQ(door.LastForeground(), 7);    // and set light grey on black
    // F9 clears the console twice, with or without a caller, and F7 once. The hang-up is expected
    // just for F9 with an open line.
    EXPECT_EQ(fake.console.clears, c.consoleClears);
    EXPECT_EQ(fake.line.hungUp, c.hungUp);
  }
}

TEST_F(SysopTest, TimeAndSecurityKeysChangeTheStatusLine) {
  // Half a minute before the fake clock's time of 43200. That is short enough for no minute tick
  // to change the expected time, and still tells a restarted minute from an untouched one.
  constexpr int32_t Oldest = 43200 - 30;
  struct Case {
    const char* name;
    unsigned char key;
    int16_t timeLeft;
    int32_t security;
    int16_t expectTime;
    int32_t expectSecurity;
    bool minuteRestarted;
  } cases[] = {
      {"Ctrl+PgUp adds a minute", CtrlPgUp, 45, 10, 46, 10, true},
      {"Ctrl+PgUp at 999 stays", CtrlPgUp, 999, 10, 999, 10, false},
      {"Ctrl+PgUp at the 16-bit top stays", CtrlPgUp, 32767, 10, 32767, 10, false},
      {"Ctrl+PgDn takes a minute", CtrlPgDn, 45, 10, 44, 10, true},
      {"Ctrl+PgDn at 1 stays", CtrlPgDn, 1, 10, 1, 10, false},
      {"Ctrl+PgDn below 1 goes on down", CtrlPgDn, 0, 10, -1, 10, true},
      {"Ctrl+Right raises security", CtrlRight, 45, 10, 45, 11, false},
      {"Ctrl+Right at 999 gives 1", CtrlRight, 45, 999, 45, 1, false},
      {"Ctrl+Left lowers security", CtrlLeft, 45, 10, 45, 9, false},
      {"Ctrl+Left at 1 gives 999", CtrlLeft, 45, 1, 45, 999, false},
      {"Ctrl+Left at 0 gives -1", CtrlLeft, 45, 0, 45, -1, false},
      {"Ctrl+Left at the 32-bit bottom stays", CtrlLeft, 45, std::numeric_limits<int32_t>::min(), 45,
       std::numeric_limits<int32_t>::min(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door.info.TimeLeft = c.timeLeft;
    door.info.Security = c.security;
    // Set again for each case, since a key that changed the time moved it to 43200.
    door.LastTickTime = Oldest;
    Press(c.key);
    EXPECT_EQ(door.info.TimeLeft, c.expectTime);
    EXPECT_EQ(door.info.Security, c.expectSecurity);
    EXPECT_EQ(door.LastTickTime, c.minuteRestarted ? 43200 : Oldest);
    std::string status = RowText(fake.screen, 24);
    EXPECT_NE(status.find("TL:[" + std::to_string(c.expectTime) + "]"), std::string::npos) << status;
    EXPECT_NE(status.find("SL:[" + std::to_string(c.expectSecurity) + "]"), std::string::npos) << status;
  }
  EXPECT_EQ(fake.line.sent, "");  // the caller is told nothing
}

TEST_F(SysopTest, NothingFromTheCallerIsASysopKey) {
  // ESC, NUL-prefixed bytes (F10, F7, F8, F9 as a keyboard would give them)
  // and the escape sequences of F8 and F10.
  const std::string bytes = std::string("\x1B\0D\0A\0B\0C", 9) + "\x1B[19~\x1B[21~\x1BOS";
  fake.line.Type(bytes);
  std::string keys;
  int16_t source = 7;
  while (!fake.line.input.empty()) {
    std::string key = door.GetKey(source);
    // Each byte comes out by itself. A NUL from the line is not joined with the byte after it, so
    // the caller cannot form an extended key and reach the sysop's functions.
    ASSERT_EQ(key.size(), 1u);
    EXPECT_EQ(source, 0);
    keys += key;
  }
  EXPECT_EQ(keys, bytes);
  EXPECT_EQ(fake.shell.runs, 0);
  EXPECT_EQ(fake.line.sent, "");  // no chat frame, no shell message
  EXPECT_FALSE(fake.line.hungUp);
}

// Keys without a sysop function come back whole, NUL and code together, with source 1.
TEST_F(SysopTest, OtherExtendedKeysReachTheGame) {
  fake.keyboard.Press(Extended(72));  // up arrow
  int16_t source = 0;
  EXPECT_EQ(door.GetKey(source), Extended(72));
  EXPECT_EQ(source, 1);
}

TEST_F(SysopTest, ShellAndChatDoNothingOutsideAnsi) {
  for (terminal::GraphicsMode mode : {terminal::GraphicsMode::Plain, terminal::GraphicsMode::Avatar}) {
    for (unsigned char key : {F8, F10}) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + " key " + std::to_string(key));
      door.SetGraphicsMode(mode);
      // Removes the ESC that the pass before left in the queue.
      fake.keyboard.keys.clear();
      fake.keyboard.Press(Extended(key));
      fake.keyboard.Press("\x1B");  // would end a chat that should not be there
      int16_t source = 0;
      EXPECT_EQ(door.GetKey(source), "");
      // The function key was taken and the ESC is still waiting, so no chat has started and read
      // it.
      EXPECT_EQ(fake.keyboard.keys.size(), 1u);
      EXPECT_EQ(fake.shell.runs, 0);
      EXPECT_EQ(fake.line.sent, "");
    }
  }
}

// ---- DOS shell -----------------------------------------------------------

TEST_F(SysopTest, ShellShowsItsMessageAndTheGameGoesOnWhereItWas) {
  struct Case {
    const char* name;
    int row, col;  // where the game's cursor stands when F8 comes
  } cases[] = {{"after a text", 5, 15}, {"at the home position", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakePlatform fake;
    Door door(fake.platform);
    door.info.LineOpen = true;
    door.LastActivityTime = door.LastTickTime = 43200;
    fake.line.dropWhenEmpty = false;
    door.Screen().LocalScreenInit();
    door.Screen().SetWindow(1, 1, 80, 23);
    CallerTerminal caller;
    // Colour 14 on background 1 is the attribute 0x1E checked later. The five letters fill columns
    // 10 to 14, so the first case has its cursor right behind the text.
    door.PrintAt(5, 10, "Hello", 14, 1);
    door.SetColor(10, 0);
    door.GotoXY(c.row, c.col);

    int flushesAtPoll = 0;
    // Notes the flush count at the latest poll. A higher count inside the shell then proves a
    // flush between the two, without which the caller might wait without having seen the message.
    fake.idle.onIdle = [&] { flushesAtPoll = fake.line.flushes; };
    std::string seenDuring;
    fake.shell.during = [&] {
      EXPECT_GT(fake.line.flushes, flushesAtPoll);  // the message went out before the shell
      EXPECT_EQ(fake.console.clears, 1);
      caller.Catch(fake.line.sent);
      for (int row = 1; row <= 23; ++row) seenDuring += RowText(caller.screen, row) + "/";
    };
    fake.keyboard.Press(Extended(F8));
    int16_t source = 0;
    EXPECT_EQ(door.GetKey(source), "");
    EXPECT_EQ(fake.shell.runs, 1);
    // Each of the 23 rows adds one slash. The message followed directly by 23 slashes therefore
    // means that it stands alone in row 1 and the other rows are empty.
    EXPECT_EQ(seenDuring, "Sysop dropped to dos.. Please wait.." + std::string(23, '/'));

    // Carries neither position nor colour of its own, so where it lands and how it looks show
    // whether the cursor and the colour were restored on both sides.
    door.SendRaw("!");  // the game's next output
    caller.Catch(fake.line.sent);
    for (const platform::TextScreen* screen : {&fake.screen, &caller.screen}) {
      EXPECT_EQ(RowText(*screen, 1).find("Sysop"), std::string::npos);
      EXPECT_EQ(screen->Char(5, 10), 'H');
      EXPECT_EQ(screen->Attr(5, 14), 0x1E);
      EXPECT_EQ(screen->Char(c.row, c.col), '!');
      EXPECT_EQ(screen->Attr(c.row, c.col), 0x0A);  // in the game's colour
    }
    // The handler refers to flushesAtPoll, which goes out of scope before door and fake do.
    fake.idle.onIdle = nullptr;
  }
}

// F8 comes in the middle of the input. The letters typed before the shell must still count and
// still be visible, and the next one has to follow them at column 7.
TEST_F(SysopTest, LineInputGoesOnAfterTheShell) {
  door.GotoXY(3, 5);
  Play({Caller("ab"), Sysop(Extended(F8)), Caller("c\r")});
  EXPECT_EQ(door.InputLine(10, 15, 1, "", "", "N"), "abc");
  EXPECT_EQ(fake.shell.runs, 1);
  caller.Catch(fake.line.sent);
  EXPECT_EQ(RowText(fake.screen, 3), "    abc");
  EXPECT_EQ(RowText(caller.screen, 3), "    abc");
}

// ---- Saved screens ---------------------------------------------------------

std::vector<uint16_t> BlankBuffer() { return std::vector<uint16_t>(23 * 80, 0x0720); }
// The character is in the low byte and the attribute in the high byte: 'A' with 0x3C gives 0x3C41.
// The cast to uint8_t keeps characters from 0x80 up from being sign-extended, which would set bits
// in the attribute.
uint16_t CellOf(char ch, int attr) { return static_cast<uint16_t>(static_cast<uint8_t>(ch) | attr << 8); }

// Cells are stored row by row, so row 22, column 80 is at 21 * 80 + 79 = 1759. Outside Ansi there
// is nothing to save, and the empty buffer tells a later redraw to do nothing.
TEST_F(SysopTest, SaveScreenCopiesTheDoorsWindow) {
  door.PrintAt(1, 1, "A", 12, 3);
  door.PrintAt(22, 80, "B", 12, 3);
  std::vector<uint16_t> buffer = door.SaveScreen();
  ASSERT_EQ(buffer.size(), 23u * 80u);
  EXPECT_EQ(buffer[0], CellOf('A', 0x3C));
  EXPECT_EQ(buffer[21 * 80 + 79], CellOf('B', 0x3C));
  EXPECT_EQ(buffer.back(), CellOf(' ', 0x07));
  door.SetGraphicsMode(terminal::GraphicsMode::Plain);
  EXPECT_TRUE(door.SaveScreen().empty());
}

TEST_F(SysopTest, AlternatingAttributesChangeColourAtEachChangeOnly) {
  std::vector<uint16_t> buffer = BlankBuffer();
  buffer[0] = CellOf('A', 0x07);
  buffer[1] = CellOf('B', 0x1E);
  buffer[2] = CellOf('C', 0x1E);
  buffer[3] = CellOf('D', 0x07);
  buffer[4] = CellOf('E', 0x1E);
  // Just row 1 is drawn, and with "Y" its 75 trailing blanks are left out. B and C share an
  // attribute, so one colour sequence serves both.
  door.RedrawScreen(buffer, 1, 1, 1, 80, "Y");
  EXPECT_EQ(fake.line.sent,
            "\x1B[0;37;40mA\x1B[1;33;44mBC\x1B[0;37;40mD\x1B[1;33;44mE"
            "\x1B[1;1H");  // both cursors home again as the window goes back
}

// Two letters leave 80 - 2 = 78 blanks in the row. Any flag but a capital N trims them, provided
// that they look like cleared cells. With 0x17 the blue background would be lost, so they are
// sent.
TEST_F(SysopTest, TrimFlagDropsOnlyBlanksThatLookCleared) {
  struct Case {
    const char* name;
    std::string flag;
    int trailingAttr;
    size_t blanksSent;
  } cases[] = {
      {"N sends the row in full", "N", 0x07, 78},
      {"Y drops trailing blanks", "Y", 0x07, 0},
      {"any other flag drops them too", "y", 0x07, 0},
      {"Y keeps blanks on a coloured background", "Y", 0x17, 78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> buffer(23 * 80, CellOf(' ', c.trailingAttr));
    buffer[0] = CellOf('A', 0x07);
    buffer[1] = CellOf('B', 0x07);
    fake.line.sent.clear();
    door.ClearScreen();
    // The output of ClearScreen is left out of the count, which is about the redraw alone.
    size_t start = fake.line.sent.size();
    door.RedrawScreen(buffer, 1, 1, 1, 80, c.flag);
    std::string sent = fake.line.sent.substr(start);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), ' '), static_cast<long>(c.blanksSent));
    // Blanks that were sent carry their saved attribute. Trimmed ones leave the cell as
    // ClearScreen made it, with attribute 0x00.
    EXPECT_EQ(fake.screen.Attr(1, 80), c.blanksSent ? c.trailingAttr : 0x00);
  }
}

TEST_F(SysopTest, RedrawGivesBackTheSavedCells) {
  struct Case {
    const char* name;
    // The high bit 0x80 is blink. The lists turn it on and off between neighbours, including pairs
    // such as 0x87 and 0x07 that differ in nothing else, so a change of blink alone must not be
    // overlooked.
    std::vector<int> attrs;  // repeated along each row
  } cases[] = {
      {"colours", {0x07, 0x1E, 0x0F, 0x4C, 0x70}},
      {"blink on and off", {0x07, 0x87, 0x07, 0x8F, 0x0F, 0x8F, 0x87}},
      {"blink first", {0x9C, 0x1C, 0x87}},
      {"blink between equal colours", {0x87, 0x07}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> buffer;
    for (int row = 1; row <= 23; ++row) {
      for (int col = 1; col <= 80; ++col) {
        // The letter moves on by 1 per column and by 7 per row, so a cell drawn one row or one
        // column off shows a different letter.
        char ch = static_cast<char>('A' + (row * 7 + col) % 26);
        buffer.push_back(CellOf(ch, c.attrs[static_cast<size_t>(col - 1) % c.attrs.size()]));
      }
    }
    door.ClearScreen();
    door.RedrawScreen(buffer, 1, 1, 23, 80, "N");
    // Saving again must give the same 23 * 80 = 1840 cells, which checks the save and the redraw
    // against each other; the caller's screen is then compared cell by cell.
    EXPECT_EQ(door.SaveScreen(), buffer);
    caller.Catch(fake.line.sent);
    for (int row = 1; row <= 23; ++row) {
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(caller.screen.Cell(row, col), buffer[static_cast<size_t>((row - 1) * 80 + col - 1)])
            << row << "," << col;
      }
    }
    // The redraw changes the window while it works and has to put it back, or the next output
    // could run into the status lines.
    EXPECT_EQ(door.Screen().WindowBottom(), 23);
  }
}

// A buffer of 80 + 5 cells covers one row and a bit of the next, and what is there is drawn. A
// rectangle beyond the edges is drawn as well, while one with its bottom above its top sends
// nothing.
TEST_F(SysopTest, RedrawToleratesOddArguments) {
  struct Case {
    const char* name;
    terminal::GraphicsMode mode;
    size_t cells;
    int top, left, bottom, right;
    bool draws;
  } cases[] = {
      {"mode 0 draws nothing", terminal::GraphicsMode::Plain, 23 * 80, 1, 1, 23, 80, false},
      {"an empty buffer", terminal::GraphicsMode::Ansi, 0, 1, 1, 23, 80, false},
      {"a short buffer", terminal::GraphicsMode::Ansi, 80 + 5, 1, 1, 23, 80, true},
      {"a rectangle beyond the screen", terminal::GraphicsMode::Ansi, 23 * 80, -5, -5, 99, 200, true},
      {"an upside-down rectangle", terminal::GraphicsMode::Ansi, 23 * 80, 10, 1, 5, 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door.SetGraphicsMode(c.mode);
    fake.line.sent.clear();
    std::vector<uint16_t> buffer(c.cells, CellOf('x', 0x07));
    door.RedrawScreen(buffer, c.top, c.left, c.bottom, c.right, "Y");
    EXPECT_EQ(!fake.line.sent.empty(), c.draws);
    // Holds for the cases that draw nothing too: leaving early must not leave a different window
    // behind.
    EXPECT_EQ(door.Screen().WindowBottom(), 23);
  }
}

// Sent as they are, ESC [2J and the form feed would act as commands and wipe the screen instead of
// showing a cell. Each command byte becomes one blank, so the letters after it keep their columns
// and Z stays in column 9.
TEST_F(SysopTest, CommandBytesInACellAreRedrawnAsBlanks) {
  std::vector<uint16_t> buffer = BlankBuffer();
  const std::string row = std::string("A\x1B[2J\x0C\x16\x19Z", 9);
  for (size_t i = 0; i < row.size(); ++i) buffer[i] = CellOf(row[i], 0x07);
  door.RedrawScreen(buffer, 1, 1, 23, 80, "Y");
  EXPECT_EQ(RowText(fake.screen, 1), "A [2J   Z");
}

// ---- Chat --------------------------------------------------------------------

std::string Bar(const std::string& name) {
  std::string row(80, '\xCD');
  // The replaced stretch is as long as the new text, the name plus two end pieces and two blanks,
  // so the row stays at 80 characters.
  row.replace(4, name.size() + 4, "\xB5 " + name + " \xC6");
  // The label has 27 characters and takes columns 49 to 75, the same in both bars.
  row.replace(48, 27, "\xB5 ^G-Beep ^C-Clear Window \xC6");
  return row;
}

TEST_F(SysopTest, ChatDrawsItsFrameOnBothScreens) {
  ChatView view = RunChat({});
  std::string title(80, '\xCD');
  // The name of 10 characters makes a title of 14, which starts at index 32, that is column 33.
  title.replace(32, 14, "\xB5 The Board! \xC6");
  for (const platform::TextScreen* screen : {&view.local, &view.remote}) {
    EXPECT_EQ(RowText(*screen, 1), Bar("JOHN SMITH"));
    EXPECT_EQ(RowText(*screen, 12), title);
    EXPECT_EQ(RowText(*screen, 23), Bar("Sam Sysop"));
    EXPECT_EQ(screen->Attr(1, 1), 0x09);
    EXPECT_EQ(screen->Attr(1, 5), 0x07);
    EXPECT_EQ(screen->Attr(12, 33), 0x07);
    EXPECT_EQ(screen->Attr(23, 80), 0x09);
  }
  // The key line in row 25 and the cursor's visibility are looked at on the sysop's side alone.
  EXPECT_NE(RowText(view.local, 25).find("[F10-Chat]"), std::string::npos);
  EXPECT_TRUE(view.local.CursorShown());
}

TEST_F(SysopTest, ChatTitleIsCentredWithHalvesToEven) {
  // The title is the name plus 4 characters. A name of 10 starts at (80 - 14) / 2 = 33; one of 11
  // gives 32.5, which goes to the even 32. A name that is too long starts at column 1 instead of a
  // negative one.
  struct Case {
    std::string bbsName;
    int column;
  } cases[] = {{"0123456789", 33}, {"0123456789A", 32}, {std::string(100, 'N'), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bbsName);
    door.info.BbsName = c.bbsName;
    ChatView view = RunChat({});
    EXPECT_EQ(view.local.Char(12, c.column), 0xB5);
    // At column 1 there is no cell to the left to compare with the frame line.
    if (c.column > 1) {
      EXPECT_EQ(view.local.Char(12, c.column - 1), 0xCD);
    }
  }
}

TEST_F(SysopTest, ChatKeysOfBothSides) {
  std::string title(80, '\xCD');
  title.replace(32, 14, "\xB5 The Board! \xC6");
  const std::string z79(79, 'z');
  // The caller writes in rows 2 to 11, the sysop in rows 13 to 22. In the case with ten line ends
  // the last CR returns to row 2, and the old "2" in row 3 is gone as well, so the row below the
  // cursor is cleared too. Nine CRs and 80 letters fill row 11 and put the cursor back at the top,
  // where a backspace must reach round to column 80 of row 11.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::map<int, std::string> rows;  // the chat rows that are not blank
  } cases[] = {
      {"each side writes in its own area", {Caller("Hi there"), Sysop("Hello")}, {{2, "Hi there"}, {13, "Hello"}}},
      {"ESC from the caller is ignored", {Caller("a\x1B"), Caller("b")}, {{2, "ab"}}},
      {"85 characters without a blank", {Caller(std::string(85, 'x'))},
       {{2, std::string(80, 'x')}, {3, "xxxxx"}}},
      {"a word across column 80 moves down", {Caller(std::string(75, 'a') + " hello")},
       {{2, std::string(75, 'a')}, {3, "hello"}}},
      {"a wrapped word keeps its bars", {Caller(std::string(75, 'a') + " |Rxy")},
       {{2, std::string(75, 'a')}, {3, "|Rxy"}}},
      {"CR on the last row goes back to the first", {Caller("1\r2\r3\r4\r5\r6\r7\r8\r9\r0\rX")},
       {{2, "X"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"}, {10, "9"}, {11, "0"}}},
      {"backspace at the area's start erases column 80 of its last row",
       {Caller(std::string(9, '\r') + std::string(80, 'z') + "\b")}, {{11, z79}}},
      {"and the next character goes there",
       {Caller(std::string(9, '\r') + std::string(80, 'z') + "\b"), Caller("Q")}, {{11, z79 + "Q"}}},
      {"backspace at column 1 goes up a row", {Caller("ab\r\bc")}, {{2, "ab"}, {3, "c"}}},
      {"backspace inside a row", {Caller("abc\b\bX")}, {{2, "aX"}}},
      {"DEL works as backspace", {Caller("abc\x7F" "d")}, {{2, "abd"}}},
      {"^C clears only its own area", {Caller("abc"), Sysop("def"), Caller("\x03g")}, {{2, "g"}, {13, "def"}}},
      {"LF and TAB are ignored", {Caller("a\n\tb"), Sysop("c\td")}, {{2, "ab"}, {13, "cd"}}},
      {"a bar is shown as typed", {Caller("|Rred")}, {{2, "|Rred"}}},
      {"other control bytes are ignored", {Caller(std::string("a\x0C\x16\x01\x1F" "b\x19Z\x05\0", 10))},
       {{2, "abZ"}}},
      {"extended keys are ignored", {Sysop(Extended(72)), Sysop("x")}, {{13, "x"}}},
      {"a second chat on top of the first",
       {Caller("ab"), Sysop(Extended(F10)), Sysop("in"), Sysop("\x1B"), Caller("c")}, {{2, "abc"}}},
      {"a shell from within the chat", {Caller("ab"), Sysop(Extended(F8)), Caller("c")}, {{2, "abc"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatView view = RunChat(c.steps);
    for (const platform::TextScreen* screen : {&view.local, &view.remote}) {
      for (int row : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}) {
        auto expected = c.rows.find(row);
        // A row that the map does not name must be blank, so a character that strays into the
        // wrong area is caught.
        EXPECT_EQ(RowText(*screen, row), expected == c.rows.end() ? "" : expected->second) << "row " << row;
        for (int col = 1; col <= 80; ++col) {
          // Blanks are left out because the attribute of an empty cell may differ without anyone
          // seeing it.
          if (screen->Char(row, col) != ' ') {
            ASSERT_EQ(screen->Attr(row, col), 0x07) << row << "," << col;
          }
        }
      }
      // The frame stays whole.
      EXPECT_EQ(RowText(*screen, 1), Bar("JOHN SMITH"));
      EXPECT_EQ(RowText(*screen, 12), title);
      EXPECT_EQ(RowText(*screen, 23), Bar("Sam Sysop"));
    }
  }
}

// A flood in the chat (keys that wait all at once) draws both screens and
// sends the same bytes as the same keys typed one at a time: wrapped words,
// rubouts and line ends included, from either side.
TEST(ChatFlood, WaitingKeysDrawWhatKeysTypedOneByOneDraw) {
  std::string keys;
  // Each pair types a digit and rubs it out again, so 200 of them leave the cursor where it
  // started.
  for (int i = 0; i < 200; ++i) keys += "5\b";
  keys += std::string(75, 'a') + " hello world\b\b\bxyz\r\bq" + std::string(8, '\r') + std::string(85, 'z') + "\b\b|R";
  for (int source : {0, 1}) {
    SCOPED_TRACE(source == 0 ? "the caller" : "the sysop");
    // Two separate rigs, so that neither output nor cursor position from one run can reach the
    // other.
    SysopRig flood, oneByOne;
    ChatView all = flood.RunChat({{source, keys}});
    std::vector<Step> steps;
    // Play hands over a step when both inputs are empty, so here each key is read and drawn before
    // the next one arrives.
    for (char c : keys) steps.push_back({source, std::string(1, c)});
    ChatView each = oneByOne.RunChat(steps);
    // Compared inside EXPECT_TRUE, so a difference does not print the whole output or two full
    // screens.
    EXPECT_TRUE(flood.fake.line.sent == oneByOne.fake.line.sent);
    EXPECT_TRUE(all.local.Cells() == each.local.Cells());
    EXPECT_TRUE(all.remote.Cells() == each.remote.Cells());
    // The row of 80 letters also proves that the line ends took the cursor round to the first row,
    // so that the wrap was part of the comparison.
    EXPECT_EQ(RowText(all.local, source == 0 ? 2 : 13), std::string(80, 'z'));  // back at the area's top
  }
}

TEST_F(SysopTest, ChatBellRingsTheCaller) {
  RunChat({Caller("\x07")});
  EXPECT_NE(fake.line.sent.find('\x07'), std::string::npos);
  // The emulator may sound a BEL as a tone or as a bell. The sum of 1 accepts either and still
  // catches a double ring.
  EXPECT_EQ(caller.speaker.tones.size() + static_cast<size_t>(caller.speaker.bells), 1u);
}

TEST_F(SysopTest, ChatDropsWhatTheCallerSentBefore) {
  // These bytes are already waiting when F10 is pressed. They were typed for the game, so they
  // must not turn up in the chat.
  fake.line.Type("zz");
  ChatView view = RunChat({Caller("a")});
  EXPECT_EQ(RowText(view.local, 2), "a");
}

TEST_F(SysopTest, SysopEscEndsTheChatWithTheScreenBack) {
  door.ClearScreen();
  door.PrintAt(5, 10, "Hello", 14, 1);
  door.GotoXY(7, 3);
  // The chat shows the cursor, so hiding it first makes the check at the end meaningful: the old
  // state has to come back, not just a visible cursor.
  fake.screen.ShowCursor(false);
  caller.Catch(fake.line.sent);
  platform::TextScreen before = fake.screen;

  RunChat({Caller("typed")});
  for (const platform::TextScreen* screen : {&fake.screen, &caller.screen}) {
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(RowText(*screen, row), RowText(before, row)) << row;
    EXPECT_EQ(screen->Attr(5, 10), 0x1E);
  }
  EXPECT_EQ(door.Screen().CursorRow(), 7);
  EXPECT_EQ(door.Screen().CursorCol(), 3);
  EXPECT_EQ(caller.emulator.CursorRow(), 7);
  EXPECT_EQ(caller.emulator.CursorCol(), 3);
  // The colour that PrintAt left, 14 on 1, and not the 0x07 in which the chat writes.
  EXPECT_EQ(door.Screen().TextAttribute(), 0x1E);
  EXPECT_EQ(door.Screen().WindowBottom(), 23);
  EXPECT_FALSE(fake.screen.CursorShown());
  EXPECT_EQ(RowText(fake.screen, 24), RowText(before, 24));
}

TEST_F(SysopTest, TheCallClockRunsDuringTheChat) {
  // 61 seconds take the clock just past one full minute, so exactly one minute goes off the 45.
  RunChat({Wait(61000), Caller("a")});
  EXPECT_EQ(door.info.TimeLeft, 44);
  EXPECT_NE(RowText(fake.screen, 24).find("TL:[44]"), std::string::npos);
}

TEST_F(SysopTest, F7EndsTheCallFromWithinTheChat) {
  // Set up without RunChat, because the call ends in an exception and no closing ESC is ever
  // needed. The script has to be in place before F10 is read, since the chat runs inside that one
  // GetKey.
  Play({Caller("hi"), Sysop(Extended(F7))});
  fake.keyboard.Press(Extended(F10));
  int16_t source = 0;
  EXPECT_THROW(door.GetKey(source), ProgramEnd);
  EXPECT_FALSE(door.info.LineOpen);
}

}  // namespace
}  // namespace door
