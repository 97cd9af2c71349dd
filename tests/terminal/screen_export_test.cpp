#include "terminal/screen_export.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/bulletins.h"

namespace terminal {
namespace {

using platform::TextScreen;

void PutText(TextScreen& screen, int row, int col, std::string_view text, uint8_t attr) {
  for (char c : text) screen.Put(row, col++, static_cast<uint8_t>(c), attr);
}

// The ANSI file on an ANSI terminal.
using Terminal = testing_support::AnsiTerminal;
using testing_support::Shown;

void ExpectSameRows(const TextScreen& shown, const TextScreen& drawn, int rows) {
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(Shown(shown, row, col), Shown(drawn, row, col)) << "row " << row << ", column " << col;
    }
  }
}

TEST(ScreenToAnsi, ColourChangesOnlyWhereTheAttributeChanges) {
  TextScreen screen;
  PutText(screen, 1, 1, "AB", 0x1E);
  PutText(screen, 1, 3, "C", 0x07);
  PutText(screen, 3, 1, "x", 0x8C);
  // Intensity and blink cannot be switched off but by a reset; rows 2 and
  // 3 end at their last character, and the picture ends on the row below.
  EXPECT_EQ(ScreenToAnsi(screen, 3),
            "\x1b[0;37;40m\x1b[2J\x1b[H"
            "\x1b[1;33;44mAB\x1b[0;37;40mC\r\n"
            "\r\n"
            "\x1b[1;5;31mx\x1b[0m\r\n");

  // A row that fills column 80 leaves the cursor where terminals disagree,
  // so the next row is reached by a cursor move.
  TextScreen full;
  for (int row = 1; row <= 2; ++row) PutText(full, row, 1, std::string(80, 'Z'), 0x07);
  EXPECT_EQ(ScreenToAnsi(full, 2),
            "\x1b[0;37;40m\x1b[2J\x1b[H" + std::string(80, 'Z') + "\x1b[2;1H" + std::string(80, 'Z') + "\x1b[3;1H");
}

TEST(ScreenToAnsi, AnyScreenComesBackCellForCell) {
  std::mt19937 random(15);
  auto printable = [&random] {
    uint8_t ch;
    do ch = static_cast<uint8_t>(32 + random() % 224);
    while (ch == 127);
    return ch;
  };
  struct Case {
    const char* name;
    int blankPercent;  // of cells blank on black
  } cases[] = {{"every cell a character", 0}, {"mostly blank", 80}, {"blank", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen drawn;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        if (static_cast<int>(random() % 100) < c.blankPercent) {
          // Blanks on black in any foreground, and now and then on colour.
          uint8_t attr = static_cast<uint8_t>(random() % 16 | (random() % 10 == 0 ? 0x40 : 0));
          drawn.Put(row, col, random() % 2 ? ' ' : 0, attr);
        } else {
          drawn.Put(row, col, printable(), static_cast<uint8_t>(random() % 256));
        }
      }
    }
    Terminal terminal(ScreenToAnsi(drawn, 23));
    ExpectSameRows(terminal.screen, drawn, 23);
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(Shown(terminal.screen, 24, col), ' ') << "status rows stay out";
    EXPECT_EQ(terminal.emulator.CursorRow(), 24);
    EXPECT_EQ(terminal.emulator.CursorCol(), 1);
    EXPECT_EQ(terminal.emulator.TextAttribute(), 7);
  }
}

TEST(ScreenToAnsi, ControlBytesInCellsNeverReachTheTerminal) {
  TextScreen screen;
  for (int ch = 1; ch < 32; ++ch) screen.Put(1, ch, static_cast<uint8_t>(ch), 0x0F);
  screen.Put(1, 32, 127, 0x0F);
  std::string ansi = ScreenToAnsi(screen, 1);
  for (char c : ansi) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) {
      EXPECT_TRUE(b == 27 || b == '\r' || b == '\n') << "byte " << int(b);
    }
  }
  Terminal terminal(ansi);
  for (int col = 1; col <= 32; ++col) EXPECT_EQ(terminal.screen.Char(1, col), '?') << col;
}

TEST(SauceRecord, TheFieldsWhereViewersReadThem) {
  SauceInfo info{"TAVRO's VOLKASH! top players", "A BBS NAME LONGER THAN TWENTY", "TAVRO's VOLKASH!", "19950615"};
  std::string sauce = SauceRecord(info, 0x012345, 23);
  ASSERT_EQ(sauce.size(), 1 + SauceRecordLength);
  EXPECT_EQ(sauce[0], '\x1a');  // viewers stop showing the file here
  std::string_view r = std::string_view(sauce).substr(1);
  EXPECT_EQ(r.substr(0, 7), "SAUCE00");
  EXPECT_EQ(r.substr(7, 35), "TAVRO's VOLKASH! top players       ");
  EXPECT_EQ(r.substr(42, 20), "A BBS NAME LONGER TH");
  EXPECT_EQ(r.substr(62, 20), "TAVRO's VOLKASH!    ");
  EXPECT_EQ(r.substr(82, 8), "19950615");
  EXPECT_EQ(r.substr(90, 4), std::string("\x45\x23\x01\x00", 4));  // the file's size before the EOF byte
  EXPECT_EQ(r[94], 1);                                             // character data
  EXPECT_EQ(r[95], 1);                                             // ANSi
  EXPECT_EQ(r.substr(96, 4), std::string("\x50\x00\x17\x00", 4));  // 80 columns, 23 rows
  EXPECT_EQ(r.substr(100, 6), std::string(6, '\0'));               // tinfo3, tinfo4, comments, flags
  EXPECT_EQ(r.substr(106, 22), std::string("IBM VGA") + std::string(15, '\0'));

  SauceInfo odd{"tab\there", "", "", ""};
  std::string oddSauce = SauceRecord(odd, 0, 1);
  std::string_view o = std::string_view(oddSauce).substr(1);
  EXPECT_EQ(o.substr(7, 8), "tab here");  // no control byte in a text field
  EXPECT_EQ(o.substr(82, 8), "        ");
}

}  // namespace
}  // namespace terminal
