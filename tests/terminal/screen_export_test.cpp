#include "terminal/screen_export.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/bulletins.h"

namespace terminal {
namespace {

using platform::TextScreen;
using testing_support::PageCells;
using testing_support::PageRow;
using testing_support::RowText;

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

using testing_support::ShownRowUtf8;

TEST(ScreenToHtml, EveryRowInOrderWithItsColours) {
  TextScreen screen;
  screen.ScrollUp(1, 1, 25, 80, 0, 0x00);
  PutText(screen, 2, 9, "\xDA\xC4\xC4 * TOP 2 * \xC4\xC4\xBF", 0x07);
  PutText(screen, 2, 15, "TOP", 0x0E);
  PutText(screen, 3, 9, "\xB3", 0x07);
  PutText(screen, 3, 12, " 1).", 0x07);
  PutText(screen, 3, 14, ").", 0x01);
  PutText(screen, 3, 17, "CAROL <&\"'>", 0x0F);
  PutText(screen, 3, 56, "$", 0x0C);
  PutText(screen, 3, 58, "99999.00", 0x0A);
  PutText(screen, 4, 12, "on blue", 0x1E);
  PutText(screen, 4, 76, "     ", 0x40);  // blanks on red still show
  PutText(screen, 23, 1, "the last row of the window", 0x07);
  PutText(screen, 24, 1, "the sysop's status line", 0x70);
  std::string page = ScreenToHtml(screen, 23, "Top players at <B&B's \"BBS\">");

  std::vector<PageRow> rows = PageCells(page);
  ASSERT_EQ(rows.size(), 25u);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(RowText(rows[row - 1]), ShownRowUtf8(screen, row)) << row;
  EXPECT_EQ(RowText(rows[2]).substr(0, 3), "   ");
  EXPECT_TRUE(rows[23].empty() && rows[24].empty()) << "the status rows are not the caller's";
  EXPECT_EQ(RowText(rows[1]), "        ┌── * TOP 2 * ──┐");
  EXPECT_EQ(RowText(rows[2]), "        │   1). CAROL <&\"'>" + std::string(28, ' ') + "$ 99999.00");

  struct Expected {
    int row, col;
    std::string classes;
  } colours[] = {{2, 15, "fe"}, {2, 9, ""},       {3, 14, "f1"},    {3, 17, "ff"}, {3, 56, "fc"},
                 {3, 58, "fa"}, {4, 12, "fe b1"}, {4, 80, "f0 b4"}, {3, 13, ""}};
  for (const Expected& e : colours) {
    ASSERT_LT(static_cast<size_t>(e.col - 1), rows[e.row - 1].size());
    EXPECT_EQ(rows[e.row - 1][e.col - 1].classes, e.classes) << e.row << "," << e.col;
  }
  // Screen readers skip the frames and read the rest.
  EXPECT_TRUE(rows[1][8].hidden);
  EXPECT_TRUE(rows[2][8].hidden);
  EXPECT_FALSE(rows[1][13].hidden);
  EXPECT_FALSE(rows[2][16].hidden);

  // What callers typed never becomes markup, in the grid or the title.
  EXPECT_EQ(page.find("<&"), std::string::npos);
  EXPECT_NE(page.find("<title>Top players at &lt;B&amp;B&#39;s &quot;BBS&quot;&gt;</title>"), std::string::npos);
}

TEST(ScreenToHtml, OneFileThatNeedsNothingElse) {
  TextScreen screen;
  std::string page = ScreenToHtml(screen, 23, "TITLE");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>TITLE</title>"), std::string::npos);
  for (const char* outside : {"<script", "<link", "<img", "src=", "url(", "@import", "http:", "https:"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  // Lines never wrap, and the grid is 80 letters wide.
  EXPECT_NE(page.find("white-space:pre"), std::string::npos);
  EXPECT_NE(page.find("width:80ch"), std::string::npos);
}

}  // namespace
}  // namespace terminal
