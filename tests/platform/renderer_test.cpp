/*
 * Feeds the renderer's output to a small terminal model and compares the result with the
 * TextScreen it was drawn from. ReplayTerminal decodes the escape sequences and UTF-8 back into
 * cells of character and attribute, so the random test can check any mix of updates without
 * knowing the bytes. The other tests compare exact output or its size. Most of them render once
 * first, because the first output also sets up and clears the terminal.
 */
#include "platform/console/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/console/cp437.h"

namespace platform {
namespace {

// A terminal that understands what the renderer sends (cursor moves, SGR,
// erase, UTF-8) and keeps what it shows as PC cells, so that a test can ask
// whether the terminal now shows the screen. Writing at the right margin
// does not wrap (autowrap is off).
class ReplayTerminal {
 public:
  // A cell of 0 never equals a normalised one, whose low byte is at least 1. A terminal that was
  // never cleared or drawn therefore can't pass Shows.
  ReplayTerminal() { cells_.fill(0); }

  void Feed(std::string_view bytes) {
    // Step returns the index after the item it handled. Nothing is kept between calls, so a
    // sequence must be complete within one Feed.
    for (size_t i = 0; i < bytes.size();) i = Step(bytes, i);
  }
  bool Shows(const TextScreen& s) const {
    for (int r = 1; r <= TextScreen::Rows; ++r) {
      for (int c = 1; c <= TextScreen::Cols; ++c) {
        if (Cell(r, c) != Normalised(s.Cell(r, c))) return false;
      }
    }
    // While the screen hides its cursor, the terminal's cursor is not compared.
    return !s.CursorShown() || (cursorShown_ && row_ == s.CursorRow() && col_ == s.CursorCol());
  }
  // Rows and columns count from 1: row 25, column 80 is 24 * 80 + 79 = 1999, the last cell.
  uint16_t Cell(int r, int c) const { return cells_[static_cast<size_t>((r - 1) * 80 + c - 1)]; }
  bool CursorShown() const { return cursorShown_; }
  bool autowrapOff = false;

 private:
  // Byte 0 and a blank look alike on a terminal.
  static uint16_t Normalised(uint16_t cell) { return (cell & 0xFF) == 0 ? (cell & 0xFF00) | ' ' : cell; }

  size_t Step(std::string_view b, size_t i) {
    if (b[i] == '\x1B') return Escape(b, i);
    if (b[i] == '\a') return i + 1;
    if (static_cast<unsigned char>(b[i]) < 0x20) {
      ADD_FAILURE() << "control byte " << int(b[i]);
      return i + 1;
    }
    // Takes the UTF-8 continuation bytes, whose top bits are 10, along with the first byte: E2 96
    // 88 is one glyph of three bytes.
    size_t n = 1;
    while (i + n < b.size() && (static_cast<unsigned char>(b[i + n]) & 0xC0) == 0x80) ++n;
    Put(Glyph(b.substr(i, n)));
    return i + n;
  }
  static uint8_t Glyph(std::string_view utf8) {
    // Looks the glyph up backwards through the renderer's own table. It starts at 1 because byte 0
    // is shown as a blank.
    for (int ch = 1; ch < 256; ++ch) {
      if (Cp437ToUtf8(static_cast<unsigned char>(ch)) == utf8) return static_cast<uint8_t>(ch);
    }
    ADD_FAILURE() << "unknown glyph";
    return '?';
  }
  void Put(uint8_t ch) {
    cells_[static_cast<size_t>((row_ - 1) * 80 + col_ - 1)] = static_cast<uint16_t>(ch | (attr_ << 8));
    // At column 80 the cursor stays, so a further character would overwrite the last cell.
    if (col_ < 80) ++col_;
  }
  size_t Escape(std::string_view b, size_t i) {
    if (i + 1 < b.size() && b[i + 1] != '[') {
      ADD_FAILURE() << "unexpected escape";
      return i + 2;
    }
    size_t j = i + 2;
    std::string params;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';' || b[j] == '?')) params += b[j++];
    // A sequence cut off before its final byte passes a NUL, which fails in the default case.
    Csi(params, j < b.size() ? b[j] : '\0');
    return j + 1;
  }
  static std::vector<int> Numbers(const std::string& p) {
    // -1 marks a number that was left out, so arg can fill in its default: an empty string gives
    // {-1} and 25;80 gives {25, 80}. The question mark is skipped here and checked by Csi.
    std::vector<int> out(1, -1);
    for (char c : p) {
      if (c == ';') out.push_back(-1);
      else if (c != '?') out.back() = (out.back() < 0 ? 0 : out.back() * 10) + (c - '0');
    }
    return out;
  }
  void Csi(const std::string& p, char final) {
    std::vector<int> n = Numbers(p);
    auto arg = [&](size_t k, int d) { return k < n.size() && n[k] >= 0 ? n[k] : d; };
    switch (final) {
      case 'H': row_ = arg(0, 1); col_ = arg(1, 1); break;
      case 'C': col_ = std::min(80, col_ + arg(0, 1)); break;
      // Clears in the current attribute, whatever the parameter, and leaves the cursor where it
      // is.
      case 'J': cells_.fill(static_cast<uint16_t>(' ' | (attr_ << 8))); break;
      case 'm': Sgr(n); break;
      case 'h': case 'l':
        if (p == "?25") cursorShown_ = final == 'h';
        else if (p == "?7") autowrapOff = final == 'l';
        else ADD_FAILURE() << "mode " << p;
        break;
      default: ADD_FAILURE() << "final " << final;
    }
  }
  void Sgr(const std::vector<int>& n) {
    // Maps SGR colour numbers to PC ones, where red and blue change places: SGR 31 on attribute
    // 0x17 gives 0x10 | 4 = 0x14.
    static constexpr int Pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int v : n) {
      if (v <= 0) attr_ = 0x07;
      else if (v == 1) attr_ |= 0x08;
      else if (v == 5) attr_ |= 0x80;
      else if (v >= 30 && v <= 37) attr_ = static_cast<uint8_t>((attr_ & 0xF8) | Pc[v - 30]);
      else if (v >= 40 && v <= 47) attr_ = static_cast<uint8_t>((attr_ & 0x8F) | (Pc[v - 40] << 4));
      else ADD_FAILURE() << "SGR " << v;
    }
  }

  std::array<uint16_t, 2000> cells_;
  int row_ = 1, col_ = 1;
  uint8_t attr_ = 0x07;
  bool cursorShown_ = true;
};

void Fill(TextScreen& s, std::mt19937& rng, int changes) {
  std::uniform_int_distribution<int> row(1, 25), col(1, 80), ch(0, 255), attr(0, 255);
  for (int i = 0; i < changes; ++i) {
    s.Put(row(rng), col(rng), static_cast<uint8_t>(ch(rng)), static_cast<uint8_t>(attr(rng)));
  }
}

TEST(Renderer, FirstRenderClearsAndTurnsAutowrapOff) {
  Renderer r;
  TextScreen s;
  s.ShowCursor(false);
  std::string out = r.Render(s);
  EXPECT_EQ(out.rfind("\x1B[?7l", 0), 0u) << "autowrap off before anything is drawn";
  EXPECT_NE(out.find("\x1B[2J"), std::string::npos);
  EXPECT_EQ(r.Render(s), "") << "nothing changed";
}

TEST(Renderer, IncrementalUpdatesKeepTheTerminalInStep) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(42);
  Renderer r;
  TextScreen s;
  ReplayTerminal term;
  for (int round = 0; round < 300; ++round) {
    // Every seventh round makes 2000 random changes; the others make 0 to 39, so nearly unchanged
    // screens are covered too.
    Fill(s, rng, round % 7 == 0 ? 2000 : round % 40);
    if (round % 5 == 0) s.SetCursor(1 + round % 25, 1 + (round * 7) % 80);
    s.ShowCursor(round % 3 != 0);
    if (round % 50 == 49) r.Invalidate();
    term.Feed(r.Render(s));
    ASSERT_TRUE(term.Shows(s)) << "round " << round;
  }
  EXPECT_TRUE(term.autowrapOff);
}

TEST(Renderer, LastCellOfRow25IsDrawnWithoutWrapping) {
  Renderer r;
  TextScreen s;
  ReplayTerminal term;
  term.Feed(r.Render(s));
  s.Put(25, 80, 0xDB, 0x1E);
  s.ShowCursor(false);
  std::string out = r.Render(s);
  // 0x1E is bright (1), colour 6 (33) on colour 1 (44). The cursor is hidden before the drawing
  // starts.
  EXPECT_EQ(out, "\x1B[?25l\x1B[25;80H\x1B[1;33;44m\xE2\x96\x88");
  term.Feed(out);
  EXPECT_TRUE(term.Shows(s));
}

TEST(Renderer, ColoursAreSentOnlyWhenTheAttributeChanges) {
  struct Case {
    const char* name;
    uint8_t first, second;
    std::string between;  // the SGR between the two cells
  };
  // Bright and blink are only turned off by a reset, which also loses the colours. Going from 0xCE
  // to 0x4E must therefore send bright, 33 and 41 again.
  const Case cases[] = {
      {"same attribute", 0x1F, 0x1F, ""},
      {"foreground only", 0x17, 0x14, "\x1B[31m"},
      {"background only", 0x17, 0x47, "\x1B[41m"},
      {"bright on", 0x07, 0x0F, "\x1B[1m"},
      {"bright off needs a reset", 0x0F, 0x07, "\x1B[0;37;40m"},
      {"blink on", 0x07, 0x87, "\x1B[5m"},
      {"blink off needs a reset", 0xCE, 0x4E, "\x1B[0;1;33;41m"},
  };
  for (const Case& c : cases) {
    Renderer r;
    TextScreen s;
    s.ShowCursor(false);
    r.Render(s);
    s.Put(3, 10, 'A', c.first);
    s.Put(3, 11, 'B', c.second);
    std::string out = r.Render(s);
    size_t a = out.find('A'), b = out.find('B');
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos) << c.name;
    EXPECT_EQ(out.substr(a + 1, b - a - 1), c.between) << c.name;
  }
}

TEST(Renderer, ShortGapsAreRedrawnLongOnesSkipped) {
  Renderer r;
  TextScreen s;
  s.ShowCursor(false);
  r.Render(s);
  s.Put(5, 1, 'a', 0x07);
  s.Put(5, 4, 'b', 0x07);   // gap of two blanks in the same colour: redrawn
  s.Put(5, 30, 'c', 0x07);  // long gap: a cursor move forward
  std::string out = r.Render(s);
  // After b the cursor is in column 5, so reaching column 30 takes 25 steps.
  EXPECT_EQ(out, "\x1B[5;1Ha  b\x1B[25Cc");
}

TEST(Renderer, ControlCharactersShowAsTheirPcGlyphs) {
  Renderer r;
  TextScreen s;
  s.ShowCursor(false);
  r.Render(s);
  s.Put(1, 1, 0x1B, 0x07);  // ESC in a cell must not reach the terminal as ESC
  s.Put(1, 2, 0x01, 0x07);
  s.Put(1, 3, 0x00, 0x07);
  // Byte 0 shows as a blank.
  EXPECT_EQ(r.Render(s), "\xE2\x86\x90\xE2\x98\xBA ");
}

TEST(Renderer, CursorFollowsTheScreen) {
  Renderer r;
  TextScreen s;
  s.ShowCursor(false);
  r.Render(s);
  s.SetCursor(10, 20);
  s.ShowCursor(true);
  EXPECT_EQ(r.Render(s), "\x1B[10;20H\x1B[?25h");
  s.ShowCursor(false);
  EXPECT_EQ(r.Render(s), "\x1B[?25l");
  s.SetCursor(99, -3);  // clamped to the screen
  s.ShowCursor(true);
  // Row 99 becomes 25 and column -3 becomes 1.
  EXPECT_EQ(r.Render(s), "\x1B[25;1H\x1B[?25h");
}

TEST(Renderer, ClearLeavesTheTerminalKnownBlank) {
  Renderer r;
  TextScreen s;
  s.ShowCursor(false);
  s.Put(1, 1, 'x', 0x07);
  r.Render(s);
  r.Clear();
  // The cell is drawn again: the terminal no longer shows it.
  EXPECT_NE(r.Render(s).find('x'), std::string::npos);
}

// A full screen of box text in changing colours costs a few kilobytes.
TEST(Renderer, FullScreenCostsAFewKilobytes) {
  Renderer r;
  TextScreen s;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // Every third column holds a glyph of three bytes, 26 in a row, so the text alone takes 25 *
      // (54 + 26 * 3) = 3300 bytes. The rest of the limit is for colours, which change every ten
      // columns, and cursor moves.
      s.Put(row, col, static_cast<uint8_t>(col % 3 == 0 ? 0xC4 : 'A' + col % 26),
            static_cast<uint8_t>(0x10 + (col / 10) % 8));
    }
  }
  size_t bytes = r.Render(s).size();
  EXPECT_LT(bytes, 6000u);
  RecordProperty("full_screen_bytes", static_cast<int>(bytes));
}

}  // namespace
}  // namespace platform
