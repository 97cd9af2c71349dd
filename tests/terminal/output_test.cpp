// The output path: the bytes each operation sends, in every terminal mode.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/terminal/recording_output.h"

namespace {

using namespace std::string_literals;
using terminal::GraphicsMode;
using terminal_test::RecordingOutput;
constexpr GraphicsMode Plain = GraphicsMode::Plain;
constexpr GraphicsMode Ansi = GraphicsMode::Ansi;
constexpr GraphicsMode Avatar = GraphicsMode::Avatar;

// Holds one set of fakes for a test. The order of the members matters: out is built on parts of
// fake, and sent is a reference into its line, so clearing sent drops the bytes recorded so far.
class OutputTest : public ::testing::Test {
 protected:
  platform::FakePlatform fake;
  RecordingOutput out{fake};
  std::string& sent = fake.line.sent;
};

constexpr char Esc = 27;
// The s suffix makes this a string concatenation; a char added to a plain literal would be pointer
// arithmetic.
std::string Csi(const std::string& rest) { return Esc + "["s + rest; }
// An argument holding a zero byte needs the s suffix too, or it ends at that byte.
std::string Av(const std::string& rest) { return "\x16"s + rest; }

// SendRaw

TEST_F(OutputTest, SendRawSendsEveryByteUnchangedAndDrawsIt) {
  // Six bytes with the zero byte, which the s suffix keeps, so 0xFE lands in column 6. The |Y in
  // the middle would be a colour code to DoorPrint.
  const std::string text = "a|Yb\0\xFE"s;
  out.SendRaw(text);
  EXPECT_EQ(sent, text);
  EXPECT_EQ(out.activity.size(), 1u);
  EXPECT_EQ(fake.screen.Char(1, 2), '|');
  EXPECT_EQ(fake.screen.Char(1, 6), 0xFE);
}

// An empty text still counts as activity, which is why an empty last piece of a file shows up in
// the records of the file tests.
TEST_F(OutputTest, SendRawOfNothingOnlyRestartsTheIdleTime) {
  out.SendRaw("");
  EXPECT_EQ(sent, "");
  EXPECT_EQ(out.activity.size(), 1u);
}

TEST_F(OutputTest, SendRawWithoutALineDrawsLocallyOnly) {
  // Closing the line stops the sending only; the drawing and the idle restart still happen.
  out.lineOpen = false;
  out.SendRaw("hi");
  EXPECT_EQ(sent, "");
  EXPECT_EQ(fake.screen.Char(1, 1), 'h');
  EXPECT_EQ(out.activity.size(), 1u);
}

// The emulator's answer to a position request goes to the line while the
// request is drawn, so the bytes before it must already be on the line.
TEST_F(OutputTest, PositionAnswerFollowsTheBytesBeforeIt) {
  // The reply goes straight to the line, so its place among the sent bytes shows when the request
  // was drawn.
  out.Screen().SetReply([&](std::string_view reply) { fake.line.Send(reply); });
  out.SendRaw("ab" + Csi("6n") + "cd");
  // The answer comes in between the 6 and the n: the n completes the request and is drawn before
  // it is sent itself. After "ab" the cursor is in column 3, hence 01;03.
  EXPECT_EQ(sent, "ab" + Csi("6") + Csi("01;03R") + "ncd");
}

// SetColor

struct ColourCase {
  const char* name;
  GraphicsMode mode;
  int foreground, background;
  std::string expected;
};

// The remembered pair is the one asked for, even where the mode sends nothing or a number is out
// of range and goes out as 0.
TEST_F(OutputTest, SetColorSendsTheSequenceOfTheMode) {
  // PC and ANSI number the colours differently. Foreground 14 is bright plus 6, which is ANSI 3,
  // so 1;33; background 1 is ANSI 4, so 44. The avatar byte is background * 16 + foreground: 1 *
  // 16 + 14 = 0x1E, and 9 * 16 + 15 = 0x9F loses its top bit to become 0x1F.
  const ColourCase cases[] = {
      {"bright on blue", Ansi, 14, 1, Csi("1;33;44m")},
      {"grey on black", Ansi, 7, 0, Csi("0;37;40m")},
      {"dark grey is bright black", Ansi, 8, 0, Csi("1;30;40m")},
      {"brown on cyan", Ansi, 6, 3, Csi("0;33;46m")},
      {"background out of range", Ansi, 15, 9, Csi("1;37;0m")},
      {"foreground out of range", Ansi, 16, 2, Csi("1;0;42m")},
      {"negative foreground", Ansi, -1, 0, Csi("0;0;40m")},
      {"the starting pair", Ansi, 0, 0, ""},
      {"avatar attribute byte", Avatar, 14, 1, Av("\x01\x1E")},
      {"avatar drops the blink bit", Avatar, 15, 9, Av("\x01\x1F")},
      {"plain text", Plain, 14, 1, ""},
  };
  for (const auto& c : cases) {
    // Each case needs its own output, because a pair equal to the one remembered from the case
    // before would send nothing.
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    o.SetGraphicsMode(c.mode);
    o.SetColor(c.foreground, c.background);
    EXPECT_EQ(fresh.line.sent, c.expected) << c.name;
    EXPECT_EQ(o.LastForeground(), c.foreground) << c.name;
    EXPECT_EQ(o.LastBackground(), c.background) << c.name;
  }
}

TEST_F(OutputTest, SetColorSendsOnlyWhenThePairChanges) {
  // The starting pair is 0, 0, so this first call is already a change.
  out.SetColor(7, 0);
  out.SetColor(7, 0);
  out.SetColor(7, 1);
  out.SetColor(7, 1);
  EXPECT_EQ(sent, Csi("0;37;40m") + Csi("0;37;44m"));
}

// A colour byte of 124 is a bar: it must not start a colour code.
TEST_F(OutputTest, AvatarColourByteThatIsABarIsSentAsIs) {
  out.SetGraphicsMode(Avatar);
  // 7 * 16 + 12 = 124, the bar. The W sent next would complete a colour code if these bytes were
  // searched for codes.
  out.SetColor(12, 7);
  out.SendRaw("W");
  EXPECT_EQ(sent, Av("\x01|W"));
}

// DoorPrint

struct PrintCase {
  const char* name;
  GraphicsMode mode;
  std::string text;
  std::string expected;
};

// A bar is taken out only together with a code letter after it; otherwise it is sent and the
// search goes on at the next character. In "||Y!" the first bar is followed by a bar and stays,
// and the second one starts the code. A code that repeats the current colour is taken out but
// sends nothing.
TEST_F(OutputTest, DoorPrintCarriesOutTheColourCodes) {
  const PrintCase cases[] = {
      {"no codes", Ansi, "plain text", "plain text"},
      {"every code letter", Ansi, "|b|g|c|r|m|y|w|L|B|G|C|R|M|Y|W",
       Csi("0;34;40m") + Csi("0;32;40m") + Csi("0;36;40m") + Csi("0;31;40m") +
           Csi("0;35;40m") + Csi("0;33;40m") + Csi("0;37;40m") + Csi("1;30;40m") +
           Csi("1;34;40m") + Csi("1;32;40m") + Csi("1;36;40m") + Csi("1;31;40m") +
           Csi("1;35;40m") + Csi("1;33;40m") + Csi("1;37;40m")},
      {"not a code letter", Ansi, "a|xb", "a|xb"},
      {"codes are case-sensitive", Ansi, "|l|k", "|l|k"},
      {"a bar at the end", Ansi, "ab|", "ab|"},
      {"two bars then a code", Ansi, "||Y!", "|" + Csi("1;33;40m") + "!"},
      {"a bar before a blank", Ansi, "| |", "| |"},
      {"the same colour twice", Ansi, "|Ra|Rb", Csi("1;31;40m") + "ab"},
      {"plain text drops the codes", Plain, "|RRed |Wand white|", "Red and white|"},
      {"avatar codes", Avatar, "|Yx", Av("\x01\x0E") + "x"},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    o.SetGraphicsMode(c.mode);
    o.DoorPrint(c.text);
    EXPECT_EQ(fresh.line.sent, c.expected) << c.name;
  }
}

TEST_F(OutputTest, EnterPromptAfterWhite) {
  out.SetColor(15, 0);
  // Drops the bytes of SetColor, so that only the prompt is compared.
  sent.clear();
  out.DoorPrint(" Hit |C[|WENTER|C] ");
  EXPECT_EQ(sent, " Hit " + Csi("1;36;40m") + "[" + Csi("1;37;40m") + "ENTER" +
                      Csi("1;36;40m") + "] ");
}

// The background of a colour code is the one on the local screen.
TEST_F(OutputTest, ColourCodeKeepsTheScreenBackground) {
  // SendRaw draws the sequence but leaves the remembered pair alone, so the blue background can
  // come only from the local screen.
  out.SendRaw(Csi("0;37;44m"));
  out.DoorPrint("|Yx");
  EXPECT_EQ(sent, Csi("0;37;44m") + Csi("1;33;44m") + "x");
  EXPECT_EQ(out.LastBackground(), 1);
  EXPECT_EQ(fake.screen.Attr(1, 1), 0x1E);
}

// After a file that blinks, the background number is 8-15, which has no
// ANSI number.
TEST_F(OutputTest, ColourCodeOverBlinkGivesBackgroundZero) {
  // Blink is the top bit of the attribute, so the background read back is 0 + 8. As 8 is outside 0
  // to 7, the sequence carries 0 in its place, while 8 is what is remembered.
  out.SendRaw(Csi("5m"));
  out.DoorPrint("|W");
  EXPECT_EQ(sent, Csi("5m") + Csi("1;37;0m"));
  EXPECT_EQ(out.LastBackground(), 8);
}

// GotoXY and PrintAt

TEST_F(OutputTest, GotoXYSendsTheMoveOfTheMode) {
  // The avatar move carries row and column as raw bytes, 5 and 0x14 for 20, where ANSI writes them
  // as digits.
  const struct {
    GraphicsMode mode;
    std::string expected;
  } cases[] = {
      {Ansi, Csi("5;20H")},
      {Avatar, Av("\x08\x05\x14")},
      {Plain, ""},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    o.SetGraphicsMode(c.mode);
    o.GotoXY(5, 20);
    EXPECT_EQ(fresh.line.sent, c.expected) << "mode " << static_cast<int>(c.mode);
  }
}

// The cursor position is the one on the local screen, so text moves it as well: after "abc" in
// column 1 the cursor is already at 1,4.
TEST_F(OutputTest, GotoXYWhereTheCursorIsSendsNothing) {
  out.GotoXY(1, 1);
  EXPECT_EQ(sent, "");
  out.SendRaw("abc");
  out.GotoXY(1, 4);
  EXPECT_EQ(sent, "abc");
  out.GotoXY(7, 9);
  out.GotoXY(7, 9);
  EXPECT_EQ(sent, "abc" + Csi("7;9H"));
}

// A row byte of 124 followed by a letter would read as a colour code.
TEST_F(OutputTest, AvatarPositionBytesAreNeverColourCodes) {
  out.SetGraphicsMode(Avatar);
  // 124 is no row of the screen; it is used for its byte value, and only the bytes sent are
  // compared.
  out.GotoXY(124, 'W');
  EXPECT_EQ(sent, Av("\x08|W"));
}

TEST_F(OutputTest, PrintAtSetsTheColourThenMovesThenPrints) {
  // The colour code in the text takes its background from the screen, so the blue set first must
  // have been drawn by then. That gives 0x1E under the text.
  out.PrintAt(3, 10, "|Yhi", 7, 1);
  EXPECT_EQ(sent, Csi("0;37;44m") + Csi("3;10H") + Csi("1;33;44m") + "hi");
  EXPECT_EQ(fake.screen.Char(3, 10), 'h');
  EXPECT_EQ(fake.screen.Attr(3, 11), 0x1E);
}

// RepeatChar and NewLines

TEST_F(OutputTest, RepeatCharByMode) {
  // An avatar repeat is 0x19, the character and a count byte, so a run is split at 255: 300
  // becomes 255 and 45 (0x2D). A count of 0 is still sent in avatar mode, a negative one is not.
  // The split literal "\x19" "a\x02" keeps the a from being read as a third hex digit.
  const struct {
    const char* name;
    GraphicsMode mode;
    std::string character;
    int count;
    std::string expected;
  } cases[] = {
      {"ansi", Ansi, "\xC4", 3, "\xC4\xC4\xC4"},
      {"plain", Plain, "-", 2, "--"},
      {"first character only", Ansi, "ab", 2, "aa"},
      {"none", Ansi, "x", 0, ""},
      {"negative", Ansi, "x", -4, ""},
      {"avatar line of 78", Avatar, "\xC4", 78, "\x19\xC4\x4E"},
      {"avatar none", Avatar, "x", 0, "\x19x\0"s},
      {"avatar longer than a byte", Avatar, "=", 300, "\x19=\xFF\x19=\x2D"},
      {"avatar first character only", Avatar, "ab", 2, "\x19" "a\x02"},
      {"avatar negative", Avatar, "x", -1, ""},
      {"empty character", Avatar, "", 5, ""},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    o.SetGraphicsMode(c.mode);
    o.RepeatChar(c.character, c.count);
    EXPECT_EQ(fresh.line.sent, c.expected) << c.name;
  }
}

// The local screen must understand the repeat too. A run of 78 from column 1 leaves the cursor in
// column 79, which later moves are compared with.
TEST_F(OutputTest, AvatarRepeatIsExpandedLocally) {
  out.SetGraphicsMode(Avatar);
  out.RepeatChar("\xC4", 78);
  EXPECT_EQ(fake.screen.Char(1, 78), 0xC4);
  EXPECT_EQ(fake.screen.Char(1, 79), ' ');
  EXPECT_EQ(out.Screen().CursorCol(), 79);
}

TEST_F(OutputTest, NewLinesSendsOnePairPerCall) {
  out.SetGraphicsMode(Plain);
  out.NewLines(3);
  EXPECT_EQ(sent, "\r\n\r\n\r\n");
  // Each line end is a send of its own and restarts the idle time; with a count of 0 there is
  // none.
  EXPECT_EQ(out.activity.size(), 3u);
  out.NewLines(0);
  EXPECT_EQ(out.activity.size(), 3u);
}

// ClearScreen

// ESC[H after the clear: a VT100-family terminal does not home on ESC[2J.
TEST_F(OutputTest, FirstClearScreenSendsOnlyTheClearAndTheHome) {
  // The pair is still 0, 0 here, so the clear has no colour change to send first.
  out.SendRaw("x");
  out.ClearScreen();
  EXPECT_EQ(sent, "x" + Csi("2J") + Csi("H"));
  // The status line is drawn once, after the last byte of the clear and the home has gone out;
  // drawn earlier, the clear would wipe it.
  EXPECT_EQ(out.statusDrawnAt, std::vector<size_t>{sent.size()});
  EXPECT_EQ(fake.screen.Char(1, 1), ' ');
}

// The home is sent, so skipping the move to 1,1 is right on every terminal.
TEST_F(OutputTest, AfterAClearTheMoveHomeIsSkipped) {
  // Moves away from home first, so that the skipped move below is due to the clear.
  out.GotoXY(10, 40);
  out.ClearScreen();
  sent.clear();
  out.GotoXY(1, 1);
  EXPECT_EQ(sent, "");
  out.GotoXY(1, 2);
  EXPECT_EQ(sent, Csi("1;2H"));
}

TEST_F(OutputTest, ClearScreenGoesBlackFirst) {
  out.SetGraphicsMode(Avatar);
  out.SetColor(7, 0);
  sent.clear();
  out.ClearScreen();
  // The attribute byte for black on black is zero, so the literal needs its s suffix. The colour
  // goes out before the form feed that clears.
  EXPECT_EQ(sent, Av("\x01\x00"s) + "\f");
  EXPECT_EQ(out.statusDrawnAt, std::vector<size_t>{sent.size()});
}

TEST_F(OutputTest, ClearScreenInPlainTextDoesNothing) {
  out.SetGraphicsMode(Plain);
  out.SetColor(7, 0);
  out.ClearScreen();
  EXPECT_EQ(sent, "");
  EXPECT_TRUE(out.statusDrawnAt.empty());
  // The pair stays at 7, since in plain text the clear ends before it goes black.
  EXPECT_EQ(out.LastForeground(), 7);
  EXPECT_EQ(out.activity.size(), 0u);
}

// ClearToEOL, cursor moves, BlinkOn

TEST_F(OutputTest, LineClearCursorMovesAndBlinkByMode) {
  using Op = std::function<void(terminal::Output&)>;
  // ANSI puts the count into one sequence and leaves out a count of 1, but writes 0 as a digit.
  // Avatar has no count, so a move is one command per step, and 0 or a negative count sends
  // nothing.
  const struct {
    const char* name;
    GraphicsMode mode;
    Op op;
    std::string expected;
  } cases[] = {
      {"clear to end of line", Ansi, [](auto& o) { o.ClearToEOL(); }, Csi("K")},
      {"avatar clear to end of line", Avatar, [](auto& o) { o.ClearToEOL(); }, Av("\x07")},
      {"left by one", Ansi, [](auto& o) { o.CursorLeft(1); }, Csi("D")},
      {"left by none", Ansi, [](auto& o) { o.CursorLeft(0); }, Csi("0D")},
      {"up by five", Ansi, [](auto& o) { o.CursorUp(5); }, Csi("5A")},
      {"down by two", Ansi, [](auto& o) { o.CursorDown(2); }, Csi("2B")},
      {"right by twelve", Ansi, [](auto& o) { o.CursorRight(12); }, Csi("12C")},
      {"right by one", Ansi, [](auto& o) { o.CursorRight(1); }, Csi("C")},
      {"avatar left by three", Avatar, [](auto& o) { o.CursorLeft(3); }, Av("\x05") + Av("\x05") + Av("\x05")},
      {"avatar up", Avatar, [](auto& o) { o.CursorUp(1); }, Av("\x03")},
      {"avatar down", Avatar, [](auto& o) { o.CursorDown(2); }, Av("\x04") + Av("\x04")},
      {"avatar right", Avatar, [](auto& o) { o.CursorRight(1); }, Av("\x06")},
      {"avatar by none", Avatar, [](auto& o) { o.CursorLeft(0); }, ""},
      {"avatar negative", Avatar, [](auto& o) { o.CursorDown(-2); }, ""},
      {"blink", Ansi, [](auto& o) { o.BlinkOn(); }, Csi("5m")},
      {"avatar blink", Avatar, [](auto& o) { o.BlinkOn(); }, Av("\x02")},
      {"plain clear", Plain, [](auto& o) { o.ClearToEOL(); }, ""},
      {"plain move", Plain, [](auto& o) { o.CursorRight(3); }, ""},
      {"plain blink", Plain, [](auto& o) { o.BlinkOn(); }, ""},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fresh;
    RecordingOutput o(fresh);
    o.SetGraphicsMode(c.mode);
    c.op(o);
    EXPECT_EQ(fresh.line.sent, c.expected) << c.name;
  }
}

TEST_F(OutputTest, AvatarMovesAreSentOneByOne) {
  out.SetGraphicsMode(Avatar);
  out.CursorRight(4);
  // Each step is a separate send, so four steps restart the idle time four times.
  EXPECT_EQ(out.activity.size(), 4u);
  EXPECT_EQ(out.Screen().CursorCol(), 5);
}

TEST_F(OutputTest, BlinkOnLeavesTheRememberedPair) {
  out.BlinkOn();
  // The remembered pair is still the starting 0, 0, so this sends nothing and the blink stays on.
  out.SetColor(0, 0);
  EXPECT_EQ(sent, Csi("5m"));
  EXPECT_EQ(out.LastForeground(), 0);
}

}  // namespace
