// The local emulator on any bytes: two emulators get the same bytes, one
// in chunks through the fast path, one a byte at a time, and must agree;
// neither may leave the screen or touch the rows below its window.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "fuzz/targets/harness.h"
#include "tests/support/fake_platform.h"
#include "terminal/emulator.h"

namespace fuzz {

namespace {

using platform::TextScreen;

struct Window {
  int left, top, right, bottom;
};

// The door's own window, or any four numbers (SetWindow clips them).
Window WindowFrom(Bytes& in, bool doorWindow) {
  if (doorWindow) return {1, 1, 80, 23};
  return {in.Byte() % 96 - 8, in.Byte() % 32 - 4, in.Byte() % 96 - 8, in.Byte() % 32 - 4};
}

struct Side {
  TextScreen screen;
  platform::FakeSpeaker speaker;
  terminal::Emulator emulator{screen, speaker};
  std::string replies;

  Side(bool mono, bool answers) {
    emulator.LocalScreenInit(mono);
    if (answers) emulator.SetReply([this](std::string_view answer) { replies.append(answer); });
  }
};

// belowWindowKept: nothing may reach the rows below the window (false
// after a window change left the ESC[s position below the new window: a
// restore goes there as told).
void CheckOnScreen(const terminal::Emulator& e, bool belowWindowKept) {
  const TextScreen& s = e.Screen();
  FUZZ_CHECK(e.WindowTop() >= 1 && e.WindowTop() <= e.WindowBottom() && e.WindowBottom() <= TextScreen::Rows,
             "window rows within the screen");
  FUZZ_CHECK(e.WindowLeft() >= 1 && e.WindowLeft() <= e.WindowRight() && e.WindowRight() <= TextScreen::Cols,
             "window columns within the screen");
  // Insert mode may push the column one past the edge; the next character wraps.
  FUZZ_CHECK(e.CursorRow() >= 1 && e.CursorRow() <= TextScreen::Rows, "cursor row on the screen");
  FUZZ_CHECK(!belowWindowKept || e.CursorRow() <= e.WindowBottom(), "cursor row not below the window");
  FUZZ_CHECK(e.CursorCol() >= 1 && e.CursorCol() <= TextScreen::Cols + 1, "cursor column on the screen");
  FUZZ_CHECK(e.SavedRow() >= 1 && e.SavedRow() <= TextScreen::Rows, "saved row on the screen");
  FUZZ_CHECK(e.SavedCol() >= 1 && e.SavedCol() <= TextScreen::Cols + 1, "saved column on the screen");
  FUZZ_CHECK(s.CursorRow() >= 1 && s.CursorRow() <= TextScreen::Rows, "visible cursor row on the screen");
  FUZZ_CHECK(s.CursorCol() >= 1 && s.CursorCol() <= TextScreen::Cols, "visible cursor column on the screen");
  FUZZ_CHECK(e.TextAttribute() >= 0 && e.TextAttribute() <= 255, "attribute is a byte");
}

void CheckSame(const Side& a, const Side& b) {
  const terminal::Emulator& x = a.emulator;
  const terminal::Emulator& y = b.emulator;
  FUZZ_CHECK(a.screen.Cells() == b.screen.Cells(), "chunked and byte-wise screens agree");
  FUZZ_CHECK(x.CursorRow() == y.CursorRow() && x.CursorCol() == y.CursorCol(), "cursors agree");
  FUZZ_CHECK(a.screen.CursorRow() == b.screen.CursorRow() && a.screen.CursorCol() == b.screen.CursorCol(),
             "visible cursors agree");
  FUZZ_CHECK(x.SavedRow() == y.SavedRow() && x.SavedCol() == y.SavedCol(), "saved cursors agree");
  FUZZ_CHECK(x.TextAttribute() == y.TextAttribute(), "attributes agree");
  FUZZ_CHECK(x.InsertMode() == y.InsertMode(), "insert modes agree");
  FUZZ_CHECK(a.replies == b.replies, "cursor reports agree");
  FUZZ_CHECK(a.speaker.bells == b.speaker.bells && a.speaker.tones == b.speaker.tones, "sounds agree");
}

// Rows below the window belong to somebody else (the status line).
void CheckBelowWindow(const Side& side, const std::array<uint16_t, TextScreen::Rows * TextScreen::Cols>& before) {
  int bottom = side.emulator.WindowBottom();
  for (int row = bottom + 1; row <= TextScreen::Rows; ++row) {
    for (int col = 1; col <= TextScreen::Cols; ++col) {
      size_t i = static_cast<size_t>((row - 1) * TextScreen::Cols + (col - 1));
      FUZZ_CHECK(side.screen.Cells()[i] == before[i], "rows below the window untouched");
    }
  }
}

// Where the text is cut into chunks, in order, each from one byte (a
// share of the text's length); the last chunk ends with the text.
std::vector<size_t> CutPoints(std::string_view shares, size_t length) {
  std::vector<size_t> cuts;
  for (char share : shares) cuts.push_back(length * static_cast<uint8_t>(share) / 256);
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(length);
  return cuts;
}

}  // namespace

// Input: flags (1 mono, 2 cursor reports answered, 4 and 8 the number of
// cuts, 10h a second window after chunk 1 or, with 80h, chunk 2), the
// first window (with flag 20h; else the door's), the second (with 40h;
// else the door's), one byte per cut, then the bytes to emulate.
void RunEmulator(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const uint8_t flags = in.Byte();
  const bool mono = flags & 0x01;
  const bool answers = flags & 0x02;
  const int cutCount = (flags >> 2) & 0x03;
  const bool secondWindow = flags & 0x10;
  Window first = WindowFrom(in, !(flags & 0x20));
  Window second = WindowFrom(in, !(flags & 0x40));
  // The second window comes in after this chunk.
  const int switchAfter = secondWindow ? (flags >> 7) : -1;
  std::string_view shares = in.Take(static_cast<size_t>(cutCount));
  std::string_view text = in.Rest();
  std::vector<size_t> cuts = CutPoints(shares, text.size());

  Side chunked(mono, answers);
  Side bytewise(mono, answers);
  auto setWindow = [&](const Window& w) {
    chunked.emulator.SetWindow(w.left, w.top, w.right, w.bottom);
    bytewise.emulator.SetWindow(w.left, w.top, w.right, w.bottom);
  };
  setWindow(first);
  auto before = chunked.screen.Cells();
  bool belowWindowKept = true;
  size_t start = 0;
  for (size_t k = 0; k < cuts.size(); ++k) {
    std::string_view chunk = text.substr(start, cuts[k] - start);
    start = cuts[k];
    chunked.emulator.Emulate(chunk);
    for (char c : chunk) bytewise.emulator.LocalEmulate(static_cast<uint8_t>(c));
    CheckOnScreen(chunked.emulator, belowWindowKept);
    CheckOnScreen(bytewise.emulator, belowWindowKept);
    CheckSame(chunked, bytewise);
    if (belowWindowKept) CheckBelowWindow(chunked, before);
    if (static_cast<int>(k) == switchAfter) {
      setWindow(second);
      CheckSame(chunked, bytewise);
      before = chunked.screen.Cells();
      belowWindowKept = chunked.emulator.SavedRow() <= chunked.emulator.WindowBottom();
    }
  }
}

}  // namespace fuzz
