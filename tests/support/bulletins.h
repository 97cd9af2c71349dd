#pragma once
// Reads the rankings bulletins back: what a screen cell shows, the picture
// an ANSI file draws on an ANSI terminal, and the cells of a web page.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/fake_platform.h"
#include "platform/text_screen.h"
#include "terminal/emulator.h"

namespace testing_support {

// What a cell shows: a blank is a blank whatever its code, and a blank on
// black shows no colour at all.
inline uint16_t Shown(const platform::TextScreen& screen, int row, int col) {
  uint8_t ch = screen.Char(row, col);
  uint8_t attr = screen.Attr(row, col);
  if (ch == 0 || ch == 0xFF) ch = ' ';
  if (ch == ' ' && (attr & 0x70) == 0) return ' ';
  return static_cast<uint16_t>(ch | attr << 8);
}

// The text a screen row shows, as a web page gives it: Unicode, without
// the blanks on black at its end.
inline std::string ShownRowUtf8(const platform::TextScreen& screen, int row) {
  int last = platform::TextScreen::Cols;
  while (last > 0 && Shown(screen, row, last) == ' ') --last;
  std::string text;
  for (int col = 1; col <= last; ++col) text += platform::Cp437ToUtf8(screen.Char(row, col));
  return text;
}

// An ANSI file shown on an 80 x 25 ANSI terminal (the door's emulator on a
// screen of its own), up to the end-of-file byte where viewers stop.
struct AnsiTerminal {
  platform::TextScreen screen;
  platform::FakeSpeaker speaker;
  terminal::Emulator emulator{screen, speaker};
  explicit AnsiTerminal(std::string_view file) {
    emulator.LocalScreenInit();
    emulator.Emulate(file.substr(0, file.find('\x1a')));
  }
};

struct PageCell {
  std::string glyph;    // one character, UTF-8, entities decoded
  std::string classes;  // the class attribute of the innermost span, or ""
  bool hidden = false;  // inside aria-hidden
};
using PageRow = std::vector<PageCell>;

// The rows of the page's <pre>; empty when it has none. A tag other than a
// span, or an entity it does not know, gives a cell "?" so a test sees it.
inline std::vector<PageRow> PageCells(std::string_view page) {
  size_t start = page.find("<pre>");
  size_t end = page.find("</pre>");
  if (start == std::string_view::npos || end == std::string_view::npos || end < start) return {};
  std::string_view body = page.substr(start + 5, end - start - 5);
  if (body.starts_with("\n")) body.remove_prefix(1);  // not part of the text
  struct Span {
    std::string classes;
    bool hidden;
  };
  std::vector<Span> spans;
  std::vector<PageRow> rows(1);
  auto put = [&](std::string glyph) {
    PageCell cell{std::move(glyph), spans.empty() ? "" : spans.back().classes, !spans.empty() && spans.back().hidden};
    rows.back().push_back(cell);
  };
  for (size_t i = 0; i < body.size();) {
    char c = body[i];
    if (c == '<') {
      size_t close = body.find('>', i);
      std::string_view tag = body.substr(i, close - i + 1);
      i = close == std::string_view::npos ? body.size() : close + 1;
      if (tag == "</span>") {
        if (!spans.empty()) spans.pop_back();
      } else if (tag.starts_with("<span")) {
        Span span{"", tag.find("aria-hidden=\"true\"") != std::string_view::npos};
        size_t at = tag.find("class=\"");
        if (at != std::string_view::npos) span.classes = std::string(tag.substr(at + 7, tag.find('"', at + 7) - at - 7));
        if (!span.hidden && !spans.empty()) span.hidden = spans.back().hidden;
        spans.push_back(span);
      } else {
        put("?");
      }
    } else if (c == '&') {
      size_t semi = body.find(';', i);
      std::string_view entity = body.substr(i, semi - i + 1);
      i = semi == std::string_view::npos ? body.size() : semi + 1;
      put(entity == "&amp;"    ? "&"
          : entity == "&lt;"   ? "<"
          : entity == "&gt;"   ? ">"
          : entity == "&quot;" ? "\""
          : entity == "&#39;"  ? "'"
                               : "?");
    } else if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else {
      size_t length = 1;
      unsigned char lead = static_cast<unsigned char>(c);
      if (lead >= 0xF0) length = 4;
      else if (lead >= 0xE0) length = 3;
      else if (lead >= 0xC0) length = 2;
      put(std::string(body.substr(i, length)));
      i += length;
    }
  }
  if (!rows.empty() && rows.back().empty()) rows.pop_back();  // the last line's end
  return rows;
}

// A row's characters, without its colours.
inline std::string RowText(const PageRow& row) {
  std::string text;
  for (const PageCell& cell : row) text += cell.glyph;
  return text;
}

}  // namespace testing_support
