/*
 * Feeds byte strings to the terminal emulator and compares what is left behind: characters,
 * attributes, both cursors, tones and cursor reports. One table of named inputs drives two tests:
 * the first checks each expected screen, the second feeds the same inputs in pieces and wants the
 * same end state. Separate tests cover window clamping, replies, sound and an art file. The last
 * two set Emulate against LocalEmulate, the byte-wise entry, on random bytes and on files, so
 * there the reference is a second run and not a stored result. Tests share constants only; each
 * builds its own screen, speaker and emulator.
 */
#include "terminal/emulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fake_platform.h"
#include "tests/support/temp_dir.h"

namespace terminal {
namespace {

using namespace std::string_literals;

// Shorter than 80 columns; Rig pads both texts with blanks, and Row drops those blanks again, so
// they can be compared as they stand here.
const std::string StatusTop = "status row 24";
const std::string StatusBottom = "status row 25";

// n must not be negative: the cast would turn -1 into a huge size and the string constructor would
// throw.
std::string Spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// A local screen as the door sets it up: the window is rows 1-23 and the
// two status rows below it hold text the emulator must never touch.
struct Rig {
  // The emulator is built from references to the screen and the speaker, so both must stay
  // declared above it; members are constructed in this order and destroyed in reverse.
  platform::TextScreen screen;
  platform::FakeSpeaker speaker;
  Emulator emu{screen, speaker};

  // The order matters: LocalScreenInit sets the window back to all 25 rows, so SetWindow has to
  // follow it.
  explicit Rig(bool mono = false) {
    emu.LocalScreenInit(mono);
    for (int col = 1; col <= 80; ++col) {
      auto at = static_cast<size_t>(col - 1);
      // Attribute 0x70 differs from the default 7, so a case can tell an untouched status row from
      // one the emulator has blanked or scrolled. All 80 columns are written, with blanks after
      // the text.
      screen.Put(24, col, at < StatusTop.size() ? static_cast<uint8_t>(StatusTop[at]) : ' ', 0x70);
      screen.Put(25, col, at < StatusBottom.size() ? static_cast<uint8_t>(StatusBottom[at]) : ' ', 0x70);
    }
    emu.SetWindow(1, 1, 80, 23);
  }

  // The row's characters, trailing blanks dropped.
  std::string Row(int row) const {
    // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an empty
    // string. Only spaces are dropped: a NUL or another control byte that was put on the screen
    // stays in the text.
    std::string text;
    for (int col = 1; col <= 80; ++col) text += static_cast<char>(screen.Char(row, col));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

// Everything a feed of bytes can change, for comparing feeds.
struct Snapshot {
  // One 16-bit value for each cell of the 80 x 25 screen, status rows included, so a stray write
  // below the window also makes two snapshots differ.
  std::array<uint16_t, 80 * 25> cells;
  // row and col are the emulator's own cursor, visibleRow and visibleCol the one shown on the
  // screen. They can differ: in insert mode the first pair moves on while the second stays.
  int row, col, attribute, visibleRow, visibleCol;
  bool insert;
  int bells;
  std::vector<std::pair<int, int>> tones;
  // Compares every member, so a field added here counts in each comparison as soon as Take fills
  // it.
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const Rig& rig) {
  // The values are matched to the members of Snapshot by position. Five neighbours are plain ints,
  // so two of them swapped would still compile; keep both lists in the same order.
  return {rig.screen.Cells(),     rig.emu.CursorRow(),      rig.emu.CursorCol(),
          rig.emu.TextAttribute(), rig.screen.CursorRow(),  rig.screen.CursorCol(),
          rig.emu.InsertMode(),   rig.speaker.bells,        rig.speaker.tones};
}

Snapshot FeedWhole(const std::string& input, bool mono = false) {
  Rig rig(mono);
  rig.emu.Emulate(input);
  return Take(rig);
}

// Goes through LocalEmulate and not through Emulate with one-byte pieces, so it exercises the
// parser without the shortcuts Emulate takes. The cast keeps bytes from 0x80 up positive where
// char is signed.
Snapshot FeedByteByByte(const std::string& input, bool mono = false) {
  Rig rig(mono);
  for (char c : input) rig.emu.LocalEmulate(static_cast<uint8_t>(c));
  return Take(rig);
}

// Both calls go to the same emulator, so a sequence cut at this point has to be carried over in
// its parser state. A position beyond the end of input would make substr throw.
Snapshot FeedSplit(const std::string& input, size_t at, bool mono = false) {
  Rig rig(mono);
  rig.emu.Emulate(std::string_view(input).substr(0, at));
  rig.emu.Emulate(std::string_view(input).substr(at));
  return Take(rig);
}

// Expected text of one row, counted from 1, without trailing blanks because it is compared with
// Rig::Row.
struct RowText {
  int row;
  std::string text;
};
struct CellAttr {
  int row, col, attr;
};

// An input with the state it must leave behind. The table fills it by position and leaves off the
// last members where their defaults will do.
struct Case {
  const char* name;
  // A std::string and not a char pointer, so that an input can hold NUL bytes. That works only if
  // the literal has the s suffix; without it the string would end at the first NUL.
  std::string input;
  std::vector<RowText> rows;  // every other row of the window must be blank
  // Screen coordinates from 1. The column is 81 when insert mode has filled column 80, since no
  // wrap happens there until a later character is put.
  int cursorRow, cursorCol;
  // The PC text attribute: foreground in bits 0-2, bold in bit 3, background in bits 4-6, blink in
  // bit 7. ANSI numbers red as 1 and blue as 4, the PC the other way round, so ESC[1;33;44m gives
  // 6 + 8 for the foreground and 1 for the background, 0x1E. With 1;2;3;4;5;31 the sixth number is
  // dropped, which leaves bold and blink on white: 0x8F and not 0x8C.
  int attribute;
  // Checked one by one, and only the cells listed; a wrong attribute elsewhere goes unnoticed by
  // the case.
  std::vector<CellAttr> attrs = {};
  bool mono = false;
};

// Must stand above Cases, which copies it while being initialized; within one source file such
// objects are initialized from top to bottom.
const std::string Row80 = std::string(80, 'A');

// Literals are broken after a hex escape when a hex digit follows: "\x09" "AB" is a tab and two
// letters, while "\x09AB" would be read as one escape. An example of scrolling: TOP, SECOND, then
// Z in row 23, column 80. Z fills the last cell and the window scrolls at once, so SECOND moves to
// row 1, Z to row 22, and the cursor ends at row 23, column 1.
const Case Cases[] = {
    // Text, line ends and wrapping.
    {"plain text", "Hello", {{1, "Hello"}}, 1, 6, 7, {{1, 1, 7}}},
    {"CR LF", "AB\r\nCD", {{1, "AB"}, {2, "CD"}}, 2, 3, 7},
    {"LF keeps the column", "AB\nC", {{1, "AB"}, {2, "  C"}}, 2, 4, 7},
    {"CR returns to the window's left", "ABC\rX", {{1, "XBC"}}, 1, 2, 7},
    {"BS erases nothing and stops at the left", "AB\b\bX\b\b\b", {{1, "XB"}}, 1, 1, 7},
    {"TAB goes to the next stop 9, 17, ...", "\tX\tY", {{1, Spaces(8) + "X" + Spaces(7) + "Y"}}, 1, 18, 7},
    {"TAB stops at column 80", "\t\t\t\t\t\t\t\t\t\t\tX", {{1, Spaces(79) + "X"}}, 2, 1, 7},
    {"a line wraps after column 80", Row80 + "B", {{1, Row80}, {2, "B"}}, 2, 2, 7},
    {"control bytes without a meaning are put",
     "\x01\x02\x0B\x0E\x1A\x1F\x7F\xFF", {{1, "\x01\x02\x0B\x0E\x1A\x1F\x7F\xFF"}}, 1, 9, 7},
    {"a NUL is put", "A\0B"s, {{1, "A\0B"s}}, 1, 4, 7},
    // Scrolling keeps to the window.
    {"the last cell of row 23 scrolls at once", "TOP\r\nSECOND\x1B[23;80HZ",
     {{1, "SECOND"}, {22, Spaces(79) + "Z"}}, 23, 1, 7},
    {"LF on row 23 scrolls", "TOP\x1B[23;1HB\n", {{22, "B"}}, 23, 2, 7},
    {"scrolling fills with the attribute", "\x1B[23;1H\x1B[44m\n", {}, 23, 1, 0x17,
     {{23, 1, 0x17}, {23, 80, 0x17}, {22, 1, 7}, {24, 1, 0x70}}},
    {"CR LF down a whole screen", [] {
       std::string s;
       for (int i = 1; i <= 30; ++i) s += "line " + std::to_string(i) + "\r\n";
       return s;
     }(),
     [] {
       std::vector<RowText> rows;
       for (int i = 9; i <= 30; ++i) rows.push_back({i - 8, "line " + std::to_string(i)});
       return rows;
     }(),
     23, 1, 7},
    // Clearing.
    {"ESC[2J blanks rows 1-23 and homes", "XYZ\x1B[5;5HQ\x1B[2J", {}, 1, 1, 7},
    {"ESC[J ignores its parameter", "XYZ\x1B[1J", {}, 1, 1, 7},
    {"FF blanks rows 1-23 and homes", "XYZ\r\n\x0C", {}, 1, 1, 7},
    {"the clear uses the attribute", "X\x1B[1;37;44m\x1B[2J", {}, 1, 1, 0x1F,
     {{1, 1, 0x1F}, {23, 80, 0x1F}, {24, 1, 0x70}, {25, 80, 0x70}}},
    {"FF ends insert mode", "ABCD\r\x16\x09\x0C" "XY\rZ", {{1, "ZY"}}, 1, 2, 7},
    {"ESC[K blanks to the right edge", "ABCDEF\x1B[1;3H\x1B[44m\x1B[K", {{1, "AB"}}, 1, 3, 0x17,
     {{1, 2, 7}, {1, 3, 0x17}, {1, 80, 0x17}}},
    {"ESC[K ignores its parameter", "ABCDEF\x1B[1;3H\x1B[2K", {{1, "AB"}}, 1, 3, 7},
    // Cursor positioning.
    {"ESC[r;cH", "\x1B[5;20HX", {{5, Spaces(19) + "X"}}, 5, 21, 7},
    {"ESC[r;cf", "\x1B[5;20fX", {{5, Spaces(19) + "X"}}, 5, 21, 7},
    {"ESC[rH takes column 1", "\x1B[7;7H\x1B[5HX", {{5, "X"}}, 5, 2, 7},
    {"ESC[H homes", "\x1B[7;7H\x1B[HX", {{1, "X"}}, 1, 2, 7},
    {"an empty number is not stored", "\x1B[;7HX", {{7, "X"}}, 7, 2, 7},
    {"ESC[25;1H is outside the window", "\x1B[10;10H\x1B[25;1HX", {{10, Spaces(9) + "X"}}, 10, 11, 7},
    {"ESC[24;1H is outside the window", "\x1B[10;10H\x1B[24;1HX", {{10, Spaces(9) + "X"}}, 10, 11, 7},
    {"ESC[0;0H is ignored", "\x1B[10;10H\x1B[0;0HX", {{10, Spaces(9) + "X"}}, 10, 11, 7},
    {"a column past 80 is ignored", "\x1B[10;10H\x1B[3;81HX", {{10, Spaces(9) + "X"}}, 10, 11, 7},
    {"ESC[nA", "\x1B[10;10H\x1B[3AX", {{7, Spaces(9) + "X"}}, 7, 11, 7},
    {"ESC[A moves one row", "\x1B[10;10H\x1B[AX", {{9, Spaces(9) + "X"}}, 9, 11, 7},
    {"ESC[A on row 1 is ignored", "\x1B[1;5H\x1B[AX", {{1, Spaces(4) + "X"}}, 1, 6, 7},
    {"ESC[0A stays", "\x1B[10;10H\x1B[0AX", {{10, Spaces(9) + "X"}}, 10, 11, 7},
    {"ESC[nB", "\x1B[10;10H\x1B[3BX", {{13, Spaces(9) + "X"}}, 13, 11, 7},
    {"ESC[30B from row 20 is ignored", "\x1B[20;1H\x1B[30BX", {{20, "X"}}, 20, 2, 7},
    {"ESC[3B from row 21 is ignored", "\x1B[21;1H\x1B[3BX", {{21, "X"}}, 21, 2, 7},
    {"ESC[99C stops at column 80", "\x1B[99CX", {{1, Spaces(79) + "X"}}, 2, 1, 7},
    {"ESC[C moves one column", "\x1B[CX", {{1, " X"}}, 1, 3, 7},
    {"ESC[nD", "\x1B[10;10H\x1B[3DX", {{10, Spaces(6) + "X"}}, 10, 8, 7},
    {"ESC[5D stops at column 1", "AB\x1B[5DX", {{1, "XB"}}, 1, 2, 7},
    {"ESC[s and ESC[u", "\x1B[5;5H\x1B[s\x1B[10;10H\x1B[uX", {{5, "    X"}}, 5, 6, 7},
    {"ESC[u before any ESC[s goes to the top-left", "\x1B[10;10H\x1B[uX", {{1, "X"}}, 1, 2, 7},
    // Colours.
    {"ESC[m changes nothing", "\x1B[1;31m\x1B[m", {}, 1, 1, 0x0C},
    {"ESC[;m stores nothing", "\x1B[1;31m\x1B[;m", {}, 1, 1, 0x0C},
    {"ESC[0m sets 7", "\x1B[1;31;44m\x1B[0m", {}, 1, 1, 7},
    {"ESC[1;33;44m", "\x1B[1;33;44mX", {{1, "X"}}, 1, 2, 0x1E, {{1, 1, 0x1E}}},
    {"ESC[0;33;44m", "\x1B[1;37;41m\x1B[0;33;44m", {}, 1, 1, 0x16},
    {"ESC[5m sets blink", "\x1B[5mX", {{1, "X"}}, 1, 2, 0x87, {{1, 1, 0x87}}},
    {"bold stays over a colour change", "\x1B[1m\x1B[34m\x1B[46m", {}, 1, 1, 0x39},
    {"each ANSI colour", "\x1B[30m\x1B[41m", {}, 1, 1, 0x40},
    {"ANSI 32 and 47", "\x1B[32;47m", {}, 1, 1, 0x72},
    {"ANSI 35 and 43", "\x1B[35;43m", {}, 1, 1, 0x65},
    {"ANSI 36 and 45", "\x1B[36;45m", {}, 1, 1, 0x53},
    {"reset then colour in one sequence", "\x1B[1;31m\x1B[0;36m", {}, 1, 1, 0x03},
    {"unknown numbers are ignored", "\x1B[2;38;48;99m", {}, 1, 1, 7},
    {"at most five parameters are kept", "\x1B[1;2;3;4;5;31m", {}, 1, 1, 0x8F},
    {"mono skips the colours of ESC[1;33;44m", "\x1B[1;33;44m", {}, 1, 1, 0x0F, {}, true},
    {"mono skips the colours of ESC[0;33;44m", "\x1B[1m\x1B[0;33;44m", {}, 1, 1, 0x07, {}, true},
    // The three-digit rule and sequences that decay into text.
    {"ESC[1000A prints 0A", "\x1B[5;1H\x1B[1000A", {{5, "0A"}}, 5, 3, 7},
    {"a fourth digit in a later number", "\x1B[10;1000H", {{1, "0H"}}, 1, 3, 7},
    {"ESC[999C is three digits", "\x1B[999CX", {{1, Spaces(79) + "X"}}, 2, 1, 7},
    {"leading zeros add no digit", "\x1B[0005CX", {{1, Spaces(5) + "X"}}, 1, 7, 7},
    {"ESC ESC[2J still clears", "ABC\x1B\x1B[2J", {}, 1, 1, 7},
    {"ESC inside a sequence is swallowed", "ABC\x1B[2\x1B[J", {{1, "ABC[J"}}, 1, 6, 7},
    {"ESC and a letter drops the ESC", "\x1B" "XY", {{1, "XY"}}, 1, 3, 7},
    {"ESC and CR carries out the CR", "AB\x1B\rC", {{1, "CB"}}, 1, 2, 7},
    {"ESC[?7h prints ?7h", "\x1B[?7h", {{1, "?7h"}}, 1, 4, 7},
    {"an unknown final byte is printed", "\x1B[5Z", {{1, "Z"}}, 1, 2, 7},
    {"CR inside a sequence ends it", "ABC\x1B[5\rX", {{1, "XBC"}}, 1, 2, 7},
    {"^Y inside a sequence is abandoned", "\x1B[5\x19\x1B[1;5HX", {{1, "    X"}}, 1, 6, 7},
    {"FF inside a sequence clears", "ABC\x1B[3\x0CX", {{1, "X"}}, 1, 2, 7},
    {"a sequence split by text is not resumed", "\x1B[5" "Q;5HX", {{1, "Q;5HX"}}, 1, 6, 7},
    // ^Y repeats.
    {"^Y puts a character count times", "\x19\xC4\x0A", {{1, std::string(10, '\xC4')}}, 1, 11, 7},
    {"^Y with a count of 0 puts nothing", "\x19" "A\x00" "B"s, {{1, "B"}}, 1, 2, 7},
    {"^Y repeats wrap", "\x1B[1;78H\x19*\x05", {{1, Spaces(77) + "***"}, {2, "**"}}, 2, 3, 7},
    {"^Y does not interpret its character", "\x19\x1B\x03", {{1, "\x1B\x1B\x1B"}}, 1, 4, 7},
    {"^Y ends insert mode", "AB\r\x16\x09\x19-\x01", {{1, "-B"}}, 1, 2, 7},
    // AVATAR.
    {"^V ^A with 9Fh sets 1Fh", "\x16\x01\x9FX", {{1, "X"}}, 1, 2, 0x1F, {{1, 1, 0x1F}}},
    {"^V ^B sets blink", "\x16\x01\x1E\x16\x02", {}, 1, 1, 0x9E},
    {"^V ^C moves up", "\x1B[5;5H\x16\x03X", {{4, "    X"}}, 4, 6, 7},
    {"^V ^C on row 1 is ignored", "\x16\x03X", {{1, "X"}}, 1, 2, 7},
    {"^V ^D moves down", "\x1B[5;5H\x16\x04X", {{6, "    X"}}, 6, 6, 7},
    {"^V ^D on row 23 is ignored", "\x1B[23;5H\x16\x04X", {{23, "    X"}}, 23, 6, 7},
    {"^V ^E moves left, not past column 1", "AB\x16\x05X\x16\x05\x16\x05\x16\x05Y", {{1, "YX"}}, 1, 2, 7},
    {"^V ^F moves right, not past column 80", "\x1B[1;79H\x16\x06\x16\x06X", {{1, Spaces(79) + "X"}}, 2, 1, 7},
    {"^V ^G blanks to the right edge", "ABCDEF\x1B[1;3H\x16\x07", {{1, "AB"}}, 1, 3, 7},
    {"^V ^H row, column", "\x16\x08\x05\x14X", {{5, Spaces(19) + "X"}}, 5, 21, 7},
    {"^V ^H outside the window is ignored", "\x1B[2;2H\x16\x08\x18\x01X", {{2, " X"}}, 2, 3, 7},
    {"^V ^H takes any byte", "\x1B[2;2H\x16\x08\x00\x00X"s, {{2, " X"}}, 2, 3, 7},
    {"^V ^I inserts", "ABCDE\r\x16\x09XY", {{1, "XYABCDE"}}, 1, 3, 7},
    {"inserted and moved cells take the attribute", "ABC\r\x16\x01\x1F\x16\x09X", {{1, "XABC"}}, 1, 2, 0x1F,
     {{1, 1, 0x1F}, {1, 4, 0x1F}, {1, 80, 0x1F}, {2, 1, 7}}},
    {"insert loses column 80", Row80 + "\x1B[1;1H\x16\x09" "B", {{1, "B" + std::string(79, 'A')}}, 1, 2, 7},
    {"insert at the right edge stops past column 80", "\x1B[1;79H\x16\x09XYZ", {{1, Spaces(78) + "XY"}}, 1, 81, 7},
    {"a character past column 80 wraps first", "\x1B[1;79H\x16\x09XYZ\x1B[mW", {{1, Spaces(78) + "XY"}, {2, "W"}},
     2, 2, 7},
    {"insert on row 23 does not scroll", "\x1B[23;80H\x16\x09" "AB", {{23, Spaces(79) + "A"}}, 23, 81, 7},
    {"a long insert stays on its row", "\x16\x09" + std::string(200, 'x'), {{1, std::string(80, 'x')}}, 1, 81, 7},
    {"an ANSI sequence ends insert mode", "ABC\r\x16\x09\x1B[mX", {{1, "XBC"}}, 1, 2, 7},
    {"ESC[C from past column 80 comes back to 80", "\x1B[1;80H\x16\x09" "AB\x1B[C", {{1, Spaces(79) + "A"}}, 1, 80, 7},
    {"BS from past column 80", "\x1B[1;80H\x16\x09" "AB\x08" "C", {{1, Spaces(79) + "C"}}, 1, 81, 7},
    {"^V ^N deletes a character", "ABCDE\x1B[1;2H\x16\x0E", {{1, "ACDE"}}, 1, 2, 7},
    {"^V ^N moves attributes and blanks column 80", Row80 + "\x1B[1;1H\x1B[1;37;41m\x16\x0E", {{1, std::string(79, 'A')}},
     1, 1, 0x4F, {{1, 1, 7}, {1, 79, 7}, {1, 80, 0x4F}}},
    {"^V ^J scrolls a rectangle up", "1\r\n2\r\n3\r\n4\x16\x0A\x01\x01\x01\x03\x50", {{1, "2"}, {2, "3"}, {4, "4"}}, 4, 2, 7},
    {"^V ^J keeps off the status rows", "1\x16\x0A\x01\x01\x01\x19\x50", {}, 1, 2, 7},
    {"^V ^J raises top and left to 1", "1\r\n2\x16\x0A\x01\x00\x00\x02\x50"s, {{1, "2"}}, 2, 2, 7},
    {"^V ^J with 0 lines blanks", "1\r\n2\r\n3\x16\x0A\x00\x01\x01\x02\x50"s, {{3, "3"}}, 3, 2, 7},
    {"^V ^J of part of a row", "ABCD\x16\x0A\x01\x01\x02\x02\x03", {{1, "A  D"}}, 1, 5, 7},
    {"^V ^K scrolls a rectangle down", "1\r\n2\r\n3\x16\x0B\x01\x01\x01\x03\x50", {{2, "1"}, {3, "2"}}, 3, 2, 7},
    {"^V ^K keeps off the status rows", "\x1B[23;1HZ\x16\x0B\x01\x17\x01\x19\x50", {}, 23, 2, 7},
    {"^V ^L clears an area", "ABCDEF\r\nGHIJKL\r\nMNOPQR\x1B[1;2H\x16\x0C\x9F\x02\x03",
     {{1, "A  DEF"}, {2, "G  JKL"}, {3, "MNOPQR"}}, 1, 2, 0x1F, {{1, 2, 0x1F}, {2, 3, 0x1F}, {1, 4, 7}}},
    {"^V ^L stops at the window", "\x1B[22;79H\x16\x0C\x1F\xFF\xFF", {}, 22, 79, 0x1F,
     {{22, 79, 0x1F}, {23, 80, 0x1F}, {22, 78, 7}, {24, 80, 0x70}}},
    {"^V ^M fills an area, the fill keeps blink", "\x1B[2;2H\x16\x0D\x9F*\x03\x04",
     {{2, " ***"}, {3, " ***"}}, 2, 2, 0x1F, {{2, 2, 0x9F}, {3, 4, 0x9F}}},
    {"^V ^M stops at the window", "\x1B[23;80H\x16\x0D\x07#\x63\x63", {{23, Spaces(79) + "#"}}, 23, 80, 7},
    {"^V and a byte above 14 drops the ^V", "\x16" "AB", {{1, "AB"}}, 1, 3, 7},
    {"^V ^V starts again", "\x16\x16\x01\x1F", {}, 1, 1, 0x1F},
    {"^V 0 does nothing", "\x16\x00X"s, {{1, "X"}}, 1, 2, 7},
    {"^V ^Y repeats a pattern", "\x16\x19\x03" "ABC\x02", {{1, "ABCABC"}}, 1, 7, 7},
    {"a pattern is not interpreted", "\x16\x19\x02\x1B\x0A\x02", {{1, "\x1B\x0A\x1B\x0A"}}, 1, 5, 7},
    {"an empty pattern takes only its count", "\x16\x19\x00\x05X"s, {{1, "X"}}, 1, 2, 7},
    {"a pattern ends insert mode", "AB\r\x16\x09\x16\x19\x01-\x01", {{1, "-B"}}, 1, 2, 7},
    {"a pattern of 255 bytes", "\x16\x19\xFF" + std::string(255, 'p') + "\x01", {{1, std::string(80, 'p')},
     {2, std::string(80, 'p')}, {3, std::string(80, 'p')}, {4, std::string(15, 'p')}}, 4, 16, 7},
    // ANSI music and the bell print nothing.
    {"music prints nothing", "A\x1B[MFT120L8CDE\x0E" "B", {{1, "AB"}}, 1, 3, 7},
    {"music swallows control bytes", "\x1B[M\x1B[2J\x0C\r\n\x0E", {}, 1, 1, 7},
    {"the bell prints nothing", "A\x07" "B", {{1, "AB"}}, 1, 3, 7},
    {"a cursor request prints nothing", "A\x1B[6n" "B", {{1, "AB"}}, 1, 3, 7},
};

// Uses EXPECT throughout, so one run reports every wrong row, cursor value and attribute of a case
// and still goes on to the next case.
void ExpectScreen(const Case& c) {
  Rig rig(c.mono);
  rig.emu.Emulate(c.input);
  for (int row = 1; row <= 25; ++row) {
    // The status texts are the default for rows 24 and 25, so every case also checks that the
    // emulator kept off them, without having to list them.
    std::string expected = row == 24 ? StatusTop : row == 25 ? StatusBottom : "";
    for (const RowText& r : c.rows) {
      if (r.row == row) expected = r.text;
    }
    EXPECT_EQ(rig.Row(row), expected) << "row " << row;
  }
  EXPECT_EQ(rig.emu.CursorRow(), c.cursorRow);
  EXPECT_EQ(rig.emu.CursorCol(), c.cursorCol);
  EXPECT_EQ(rig.emu.TextAttribute(), c.attribute);
  for (const CellAttr& a : c.attrs) {
    EXPECT_EQ(rig.screen.Attr(a.row, a.col), a.attr) << "attribute at " << a.row << "," << a.col;
  }
}

// The trace adds the case's name to each failure, which would otherwise show only a line in
// ExpectScreen.
TEST(Emulator, DrawsEachCase) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    ExpectScreen(c);
  }
}

// The parser keeps its state between calls: a sequence split anywhere, or
// fed one byte at a time, draws the same screen.
TEST(Emulator, SplitFeedsDrawTheSame) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    // The uncut feed is the reference. Whether it is right is for DrawsEachCase to say; here only
    // differences between the feeds count.
    const Snapshot whole = FeedWhole(c.input, c.mono);
    EXPECT_TRUE(FeedByteByByte(c.input, c.mono) == whole) << "byte by byte";
    // Runs from 1 to size - 1, so both parts hold at least one byte. An input of 8 bytes is cut in
    // 7 places, which puts a cut inside every escape sequence, repeat count and pattern.
    for (size_t at = 1; at < c.input.size(); ++at) {
      EXPECT_TRUE(FeedSplit(c.input, at, c.mono) == whole) << "split at " << at;
    }
  }
}

TEST(Emulator, InitSetsTheScreenModel) {
  Rig rig;
  rig.emu.Emulate("\x1B[1;33m\x1B[5;5H");
  // The second init must undo the attribute and the cursor move above, and also the 23-row window
  // set by Rig; that is why the bottom is expected at 25 again.
  rig.emu.LocalScreenInit();
  EXPECT_EQ(rig.emu.TextAttribute(), 7);
  EXPECT_EQ(rig.emu.WindowBottom(), 25);
  EXPECT_EQ(rig.emu.WindowRight(), 80);
  EXPECT_EQ(rig.emu.CursorRow(), 1);
  EXPECT_EQ(rig.emu.SavedRow(), 1);
  EXPECT_EQ(rig.emu.SavedCol(), 1);
  // B800h is the PC's colour text segment, B000h the monochrome one.
  EXPECT_EQ(rig.emu.VideoSegment(), 0xB800);
  EXPECT_FALSE(rig.emu.MonoDisplay());
  Rig mono(true);
  EXPECT_EQ(mono.emu.VideoSegment(), 0xB000);
  EXPECT_TRUE(mono.emu.MonoDisplay());
}

TEST(Emulator, VisibleCursorFollowsButNotInInsertMode) {
  Rig rig;
  rig.emu.Emulate("\x1B[5;10H");
  EXPECT_EQ(rig.screen.CursorRow(), 5);
  EXPECT_EQ(rig.screen.CursorCol(), 10);
  rig.emu.Emulate("AB");
  EXPECT_EQ(rig.screen.CursorCol(), 12);
  rig.emu.Emulate("\x16\x09XY");
  EXPECT_EQ(rig.emu.CursorCol(), 14);
  EXPECT_EQ(rig.screen.CursorCol(), 12);
  // Pushed past the screen's edge, the visible cursor stays on it.
  rig.emu.Emulate("\x1B[5;80H\x16\x09" "AB\x1B[s\x1B[1;1H\x1B[u");
  EXPECT_EQ(rig.emu.CursorCol(), 81);
  EXPECT_EQ(rig.screen.CursorCol(), 80);
}

// The chat and the screen restore widen the window to row 24.
TEST(Emulator, WindowOfRows1To24) {
  Rig rig;
  rig.emu.SetWindow(1, 1, 80, 24);
  EXPECT_EQ(rig.emu.CursorRow(), 1);
  // Row 24 belongs to the window here, so the cursor move is accepted and the clear blanks the
  // whole row, the old status text included. Row 25 must still survive.
  rig.emu.Emulate("TOP\x1B[24;1Hbottom\x1B[2J");
  EXPECT_EQ(rig.Row(24), "");
  EXPECT_EQ(rig.Row(25), StatusBottom);
  // The scroll at the last cell follows the window's bottom: Z moves up to row 23 and the cursor
  // goes to row 24.
  rig.emu.Emulate("\x1B[24;80HZ");
  EXPECT_EQ(rig.Row(23), Spaces(79) + "Z");
  EXPECT_EQ(rig.emu.CursorRow(), 24);
  EXPECT_EQ(rig.Row(25), StatusBottom);
}

TEST(Emulator, NarrowWindowWrapsAndScrollsInside) {
  Rig rig;
  // Marks just outside both edges of the window set below, columns 2 to 11. Wrapping, scrolling or
  // clearing too wide would damage them.
  rig.screen.Put(1, 1, '|', 7);
  rig.screen.Put(1, 12, '|', 7);
  rig.emu.SetWindow(2, 1, 11, 3);
  // The ten digits fill row 1 from column 2 to 11 and abc wraps to row 2. The line feed after XY
  // is on row 3, the window's last, so it scrolls the digits away and leaves abc, XY and Z.
  rig.emu.Emulate("0123456789abc\r\nXY\r\nZ");
  EXPECT_EQ(rig.Row(1), "|abc" + Spaces(7) + "|");
  EXPECT_EQ(rig.Row(2), " XY");
  EXPECT_EQ(rig.Row(3), " Z");
  EXPECT_EQ(rig.emu.CursorRow(), 3);
  EXPECT_EQ(rig.emu.CursorCol(), 3);
  // Positions count from the screen's corner, not the window's. Column 1 is therefore refused and
  // Q lands where the cursor was, behind Z; column 2 is the window's first and W replaces the a.
  rig.emu.Emulate("\x1B[1;1HQ\x1B[1;2HW");  // column 1 lies outside
  EXPECT_EQ(rig.Row(3), " ZQ");
  EXPECT_EQ(rig.Row(1), "|Wbc" + Spaces(7) + "|");
}

// Left and top are brought onto the screen first; right and bottom then go no lower than those and
// no higher than 80 and 25. So 50, 20, 10, 5 shrinks to the single cell at column 50, row 20.
TEST(Emulator, SetWindowKeepsToTheScreen) {
  struct Bad {
    int left, top, right, bottom;
    int wantLeft, wantTop, wantRight, wantBottom;
  } cases[] = {
      {0, 0, 99, 99, 1, 1, 80, 25},
      {-5, -5, -9, -9, 1, 1, 1, 1},
      {50, 20, 10, 5, 50, 20, 50, 20},
      {81, 26, 90, 30, 80, 25, 80, 25},
  };
  for (const Bad& b : cases) {
    Rig rig;
    rig.emu.SetWindow(b.left, b.top, b.right, b.bottom);
    EXPECT_EQ(rig.emu.WindowLeft(), b.wantLeft);
    EXPECT_EQ(rig.emu.WindowTop(), b.wantTop);
    EXPECT_EQ(rig.emu.WindowRight(), b.wantRight);
    EXPECT_EQ(rig.emu.WindowBottom(), b.wantBottom);
    // Nothing is compared here. Wrapping, scrolling, clearing, inserting and deleting just have to
    // get through each window, even one of a single cell, where every character wraps and scrolls.
    rig.emu.Emulate(std::string(300, 'x') + "\r\n\x1B[2J\x16\x09yy\x16\x0E");
  }
}

TEST(Emulator, CursorReportAnswersThroughTheReply) {
  Rig rig;
  std::string answer;
  // Appends, so answer must be cleared between reports; it holds the bytes the caller would be
  // sent.
  rig.emu.SetReply([&](std::string_view bytes) { answer += bytes; });
  rig.emu.Emulate("\x1B[5;12H\x1B[6n");
  // Row and column have at least two digits, so row 5 is reported as 05.
  EXPECT_EQ(answer, "\x1B[05;12R");
  answer.clear();
  rig.emu.Emulate("\x1B[23;80H\x1B[n");  // any ESC[...n
  EXPECT_EQ(answer, "\x1B[23;80R");
  answer.clear();
  // In insert mode the report gives the emulator's own column, 81, and not the visible one, which
  // stops at 80.
  rig.emu.Emulate("\x1B[1;80H\x16\x09" "AB\x1B[6n");
  EXPECT_EQ(answer, "\x1B[01;81R");
  EXPECT_EQ(rig.Row(1), Spaces(79) + "A");
}

TEST(Emulator, CursorReportInLocalModeSendsNothing) {
  Rig rig;
  // With no reply set the request must still be consumed: nothing is called and none of its bytes
  // show up as text.
  rig.emu.SetReply(nullptr);
  rig.emu.Emulate("\x1B[6n");
  EXPECT_EQ(rig.Row(1), "");
}

TEST(Emulator, BellRingsTheSpeaker) {
  Rig rig;
  // Three bells: one at the start, one after a character, and one inside an unfinished ESC[5,
  // which breaks off the sequence but still rings.
  rig.emu.Emulate("\x07" "A\x07\x1B[5\x07");
  EXPECT_EQ(rig.speaker.bells, 3);
  EXPECT_TRUE(rig.speaker.tones.empty());
}

// Tones are pairs of hertz and milliseconds, with 0 Hz for silence. A quarter note at tempo 120
// lasts 500 ms; normally it sounds for 7/8 of that, 438 ms, and is followed by 62 ms of silence.
// After ML it sounds for the full 500. In the FFO3 tune the first F is dropped and the second is
// played as a note, 698 Hz.
TEST(Emulator, MusicPlaysWithoutItsLeadingForegroundLetter) {
  struct Tune {
    const char* name;
    std::string input;
    std::vector<std::pair<int, int>> tones;
  } tunes[] = {
      {"MF dropped", "\x1B[MFT120L4A\x0E", {{880, 438}, {0, 62}}},
      {"lower-case b dropped", "\x1B[MbMLO3A\x0E", {{440, 500}}},
      {"only the first letter is dropped", "\x1B[MFFO3\x0E", {{698, 438}, {0, 62}}},
      {"a note first is kept", "\x1B[MC\x0E", {{523, 438}, {0, 62}}},
      {"an empty string plays nothing", "\x1B[M\x0E", {}},
      {"parameters before M are ignored", "\x1B[2MMLP4\x0E", {{0, 500}}},
  };
  for (const Tune& t : tunes) {
    SCOPED_TRACE(t.name);
    Rig rig;
    // The X must appear in row 1, column 1: proof that 0Eh ended the tune and that none of it was
    // printed.
    rig.emu.Emulate(t.input + "X");
    EXPECT_EQ(rig.speaker.tones, t.tones);
    EXPECT_EQ(rig.Row(1), "X");
  }
}

TEST(Emulator, OverlongMusicIsConsumed) {
  Rig rig;
  // ML makes each note a single tone, so a tune kept whole would give 100000 of them. The limit
  // below shows that only a part is kept, while the rest must still be swallowed up to the 0Eh, or
  // it would be printed before Z.
  rig.emu.Emulate("\x1B[MMLO3" + std::string(100000, 'A') + "\x0EZ");
  EXPECT_EQ(rig.Row(1), "Z");
  EXPECT_FALSE(rig.speaker.tones.empty());
  EXPECT_LT(rig.speaker.tones.size(), 5000u);
}

// A sample of ANSI art as drawing programs save it: colours, blocks,
// cursor skips, save/restore and more lines than the window holds.
TEST(Emulator, SampleArtFile) {
  // VELKO_TEST_DATA has to be defined by the build as a string with the path of the test data
  // directory.
  const std::string art = testing_support::TempDir::Read(std::string(VELKO_TEST_DATA) + "/ansi/sample.ans");
  // An ASSERT, since the checks below would all fail with misleading messages if the file were
  // missing or empty.
  ASSERT_FALSE(art.empty()) << "tests/data/ansi/sample.ans";
  Rig rig;
  rig.emu.Emulate(art);
  // 30 lines in a window of 23: lines 8 to 30 show, the last one unended.
  EXPECT_EQ(rig.Row(1), "\xDA" + std::string(30, '\xC4') + "\xBF");
  // The frame is 32 columns wide: 1 for the border, 9 for the text with its blanks, 4 blocks, 17
  // blanks and the other border. The attribute checks below rely on this, taking column 11 as the
  // first block and column 32 as the right border.
  EXPECT_EQ(rig.Row(2), "\xB3 line 09 \xB0\xB1\xB2\xDB" + Spaces(17) + "\xB3");
  EXPECT_EQ(rig.screen.Attr(2, 1), 0x1E);
  EXPECT_EQ(rig.screen.Attr(2, 11), 0x0C);
  EXPECT_EQ(rig.screen.Attr(2, 32), 0x1E);
  EXPECT_EQ(rig.Row(23), "end of art" + Spaces(10) + "*");
  EXPECT_EQ(rig.Row(24), StatusTop);
  EXPECT_EQ(rig.emu.CursorRow(), 23);
  // Column 11 comes straight after the text, not after the star in column 21.
  EXPECT_EQ(rig.emu.CursorCol(), 11);
  EXPECT_EQ(rig.emu.TextAttribute(), 7);

  // A fixed seed makes the pieces the same in each run, so a failing round can be repeated. They
  // are 1 to 17 bytes long, which cuts sequences at many places within one feed.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    Rig split;
    for (size_t at = 0; at < art.size();) {
      size_t n = std::min<size_t>(art.size() - at, 1 + random() % 17);
      split.emu.Emulate(std::string_view(art).substr(at, n));
      at += n;
    }
    ASSERT_TRUE(Take(split) == Take(rig)) << "round " << round;
  }
}

// Whatever the bytes, and whatever the window, nothing is written outside
// the screen (the sanitizers watch), the cursor stays on it (one column
// past in insert mode), and a whole feed equals a byte-by-byte one.
TEST(Emulator, RandomBytesStayOnTheScreen) {
  // Characters that occur more than once are drawn more often, so that escape sequences, AVATAR
  // commands and repeats come up far more than in evenly spread bytes.
  static const char Alphabet[] = "\x1B\x1B\x1B[[[;;0123456789HfABCDMsuJKmn?\x16\x16\x19\x19\x0E\x0C\r\n\b\t\x07 xyz";
  std::mt19937 random(1995);
  for (int round = 0; round < 400; ++round) {
    std::string input;
    const size_t length = 1 + random() % 600;
    for (size_t i = 0; i < length; ++i) {
      // About one byte in three is any of the 256 values, the rest come from the alphabet. The - 1
      // leaves out the literal's closing NUL.
      input += random() % 3 == 0 ? static_cast<char>(random() % 256)
                                 : Alphabet[random() % (sizeof Alphabet - 1)];
    }
    // Left and top are on the screen, but right can reach 159 and bottom 49, so SetWindow has to
    // cut them back. The draws must keep their order, or the same seed would give other windows.
    const int left = 1 + static_cast<int>(random() % 80), top = 1 + static_cast<int>(random() % 25);
    const int right = left + static_cast<int>(random() % 80), bottom = top + static_cast<int>(random() % 25);
    platform::TextScreen screenA, screenB;
    platform::FakeSpeaker speakerA, speakerB;
    Emulator a(screenA, speakerA), b(screenB, speakerB);
    for (Emulator* e : {&a, &b}) {
      e->LocalScreenInit();
      e->SetWindow(left, top, right, bottom);
    }
    a.Emulate(input);
    for (char c : input) {
      b.LocalEmulate(static_cast<uint8_t>(c));
      // Checked after every single byte, so a cursor that strays for a moment and comes back is
      // caught too. The other emulator is only compared at the end.
      ASSERT_GE(b.CursorRow(), 1);
      ASSERT_LE(b.CursorRow(), 25);
      ASSERT_GE(b.CursorCol(), 1);
      ASSERT_LE(b.CursorCol(), 81);
    }
    ASSERT_EQ(screenA.Cells(), screenB.Cells()) << "round " << round;
    ASSERT_EQ(a.CursorRow(), b.CursorRow());
    ASSERT_EQ(a.CursorCol(), b.CursorCol());
    ASSERT_EQ(a.TextAttribute(), b.TextAttribute());
    // The visible cursor never has the extra column 81 that the emulator's own may reach.
    ASSERT_LE(screenB.CursorCol(), 80);
  }
}

// ---- The fast paths of Emulate ----------------------------------------------

// Everything a feed can change, the saved cursor, the window and the
// cursor reports included.
struct FullState {
  // Wider than Snapshot: a shortcut that drew the right screen but left a wrong saved cursor,
  // window or reply would pass there and fail here.
  std::array<uint16_t, 80 * 25> cells;
  int row, col, visibleRow, visibleCol, savedRow, savedCol, attribute;
  int top, left, bottom, right;
  bool insert;
  std::string replies;
  int bells;
  std::vector<std::pair<int, int>> tones;
  bool operator==(const FullState&) const = default;
};

// Its edges stand in the order SetWindow takes them, left, top, right, bottom; FullState lists
// them as top, left, bottom, right.
struct Window {
  const char* name;
  int left, top, right, bottom;
};

// One emulator fed one way: Emulate in pieces of `piece` bytes (0: all at
// once), or LocalEmulate byte by byte (piece < 0).
FullState Fed(std::string_view input, const Window& w, bool mono, long piece) {
  platform::TextScreen screen;
  platform::FakeSpeaker speaker;
  Emulator e(screen, speaker);
  std::string replies;
  // Collects the answers of all pieces in one string, so two feeds are equal only if they sent the
  // same reports in the same order.
  e.SetReply([&](std::string_view answer) { replies += answer; });
  e.LocalScreenInit(mono);
  e.SetWindow(w.left, w.top, w.right, w.bottom);
  if (piece < 0) {
    for (char c : input) e.LocalEmulate(static_cast<uint8_t>(c));
  } else {
    // The lower limit of 1 keeps the step from being 0. The last piece may be shorter, as substr
    // stops at the end: 10 bytes in pieces of 7 are fed as 7 and 3.
    const size_t size = piece == 0 ? std::max<size_t>(input.size(), 1) : static_cast<size_t>(piece);
    for (size_t at = 0; at < input.size(); at += size) e.Emulate(input.substr(at, size));
  }
  // Matched to FullState by position, mostly ints, so the order here must follow the struct. It is
  // not Snapshot's order: the attribute comes after the visible and the saved cursor.
  return {screen.Cells(),   e.CursorRow(),  e.CursorCol(),   screen.CursorRow(), screen.CursorCol(),
          e.SavedRow(),     e.SavedCol(),   e.TextAttribute(), e.WindowTop(),    e.WindowLeft(),
          e.WindowBottom(), e.WindowRight(), e.InsertMode(),   replies,            speaker.bells,
          speaker.tones};
}

// Returns pairs of path and contents for the regular files directly in dir; subdirectories are not
// searched. An empty suffix matches every name. A directory that doesn't exist makes the iterator
// throw.
std::vector<std::pair<std::string, std::string>> FilesIn(const std::string& dir, const std::string& suffix = "") {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !name.ends_with(suffix)) continue;
    files.emplace_back(entry.path().string(), testing_support::TempDir::Read(entry.path().string()));
  }
  // directory_iterator gives no fixed order; sorting by path makes the inputs run in the same
  // order everywhere.
  std::sort(files.begin(), files.end());
  return files;
}

// Emulate reads whole sequences, runs of text and single echoed bytes at
// once; on every input it must end exactly where the byte-wise parser
// ends, whatever the pieces, the window and the display: the fuzz corpus,
// the benchmark's corpora, the sample art and the sample title, and the
// sequences the fast paths treat specially.
TEST(Emulator, FastPathsDrawWhatTheByteWiseParserDraws) {
  const std::string data = VELKO_TEST_DATA;
  std::vector<std::pair<std::string, std::string>> inputs = FilesIn(data + "/../../fuzz/corpus/emulator");
  // Taken before anything else is added, so that an empty corpus directory fails the check below
  // and isn't hidden by the other inputs.
  const size_t fuzzInputs = inputs.size();
  for (auto& file : FilesIn(data + "/../../bench/corpus", ".ans")) inputs.push_back(std::move(file));
  for (const char* name : {"/ansi/sample.ans", "/../../examples/TAVVOL.ANS"}) {
    inputs.emplace_back(name, testing_support::TempDir::Read(data + name));
  }
  // The bytes that follow a sequence are part of the test: a shortcut that left the parser in a
  // wrong state, or the cursor or attribute slightly off, shows in the letters drawn next.
  const std::vector<std::string> edges = {
      "\x1B[1234mX",             // a fourth digit ends the sequence as text
      "\x1B[1;2;3;4;5;6;7;44mX",  // more numbers than are kept
      "\x1B[;5HX\x1B[5;HY",      // empty numbers are not kept
      "\x1B[99mA\x1B[48mB\x1B[29mC\x1B[38mD\x1B[49mE\x1B[mF",  // numbers that change nothing
      "\x1B[0;1;5;37;44mX\x1B[0mY\x1B[1m\x1B[0;30mZ",
      "\x1B[5;78HABCDEFG\x1B[1;80HQR",  // runs to the edge and past it
      "\x1B[5;10H\x16\x09XY\x1B[CZ\x1B[5;80H\x16\x09" "AB\x1B[mC",  // insert mode, ended by a sequence
      "\x1B[2;3H\x1B[6n\x1B[n\x1B[99;99n",  // cursor reports
      "\x1B[MT120L8C\x1B[2J\x0E" "after",  // music swallows a sequence
      "\x1B[\x1B[5mX\x1B[5\rY\x1B[5\x16\x01\x1FZ",  // sequences given up on
      "5\x1B[D \x1B[D5\x1B[D \x1B[D",  // echoes of a key and a backspace
      std::string(79, 'x') + "\x1B[D\x1B[D\x1B[3D" + std::string(90, 'y'),
  };
  // The number is the position among all inputs, not within edges, so the first one depends on how
  // many files were read.
  for (const std::string& edge : edges) inputs.emplace_back("edge " + std::to_string(inputs.size()), edge);
  ASSERT_GT(fuzzInputs, 0u) << "no fuzz corpus";
  // Besides the fuzz files and the edges, at least two benchmark files and the two named samples
  // must be there.
  ASSERT_GE(inputs.size(), fuzzInputs + 2 + 2 + edges.size()) << "the benchmark's corpora are missing";

  const Window windows[] = {{"the door's", 1, 1, 80, 23}, {"the whole screen", 1, 1, 80, 25}, {"a narrow one", 5, 3, 60, 20}};
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    for (const Window& w : windows) {
      for (bool mono : {false, true}) {
        // Worked out once for each window and display and then compared with five ways of cutting
        // the input, which makes 30 comparisons per input.
        const FullState byteWise = Fed(input, w, mono, -1);
        // 0 feeds the input whole. 1 still goes through Emulate, one byte per call, and so differs
        // from the -1 above, which uses LocalEmulate.
        for (long piece : {0L, 4096L, 1000L, 7L, 1L}) {
          // Stops the whole test at the first difference; the message and the trace name the
          // input, window, display and piece size needed to repeat it.
          ASSERT_TRUE(Fed(input, w, mono, piece) == byteWise)
              << w.name << " window" << (mono ? ", mono" : "") << ", pieces of " << piece;
        }
      }
    }
  }
}

}  // namespace
}  // namespace terminal
