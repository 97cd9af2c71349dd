#pragma once
// Reads the rankings bulletins back: what a screen cell shows, the picture
// an ANSI file draws on an ANSI terminal, and the text, elements and table
// rows of a web page.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_platform.h"
#include "platform/console/text_screen.h"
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

// The text of a piece of the page as a reader gets it: tags left out,
// entities decoded, every run of white space one blank, none at the ends.
// An entity it does not know gives "?" so a test sees it.
inline std::string PageText(std::string_view html) {
  std::string text;
  bool blank = false;
  auto put = [&](std::string_view piece) {
    if (blank && !text.empty()) text += ' ';
    blank = false;
    text += piece;
  };
  for (size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      size_t close = html.find('>', i);
      i = close == std::string_view::npos ? html.size() : close + 1;
    } else if (c == '&') {
      size_t semi = html.find(';', i);
      std::string_view entity = html.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i + 1);
      i = semi == std::string_view::npos ? html.size() : semi + 1;
      put(entity == "&amp;"    ? "&"
          : entity == "&lt;"   ? "<"
          : entity == "&gt;"   ? ">"
          : entity == "&quot;" ? "\""
          : entity == "&#39;"  ? "'"
                               : "?");
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      blank = true;
      ++i;
    } else {
      put(html.substr(i, 1));
      ++i;
    }
  }
  return text;
}

// Where an element's opening tag starts: "<tag" then a blank or ">", so
// that "th" is not "thead".
inline size_t FindTag(std::string_view html, std::string_view tag, size_t from = 0) {
  std::string open = "<" + std::string(tag);
  for (size_t at = html.find(open, from); at != std::string_view::npos; at = html.find(open, at + 1)) {
    char next = at + open.size() < html.size() ? html[at + open.size()] : '\0';
    if (next == ' ' || next == '>') return at;
  }
  return std::string_view::npos;
}

// An element of the page: its tag, class attribute and inner markup.
struct PageElement {
  std::string tag;
  std::string classes;
  std::string html;
  std::string Text() const { return PageText(html); }
};

// Every element of the tag in the page, in order (the tag is never nested
// in itself in the pages read here).
inline std::vector<PageElement> Elements(std::string_view html, std::string_view tag) {
  std::vector<PageElement> found;
  std::string close = "</" + std::string(tag) + ">";
  for (size_t at = FindTag(html, tag); at != std::string_view::npos; at = FindTag(html, tag, at + 1)) {
    size_t openEnd = html.find('>', at);
    size_t end = html.find(close, openEnd);
    if (openEnd == std::string_view::npos || end == std::string_view::npos) break;
    std::string_view open = html.substr(at, openEnd - at);
    PageElement element{std::string(tag), "", std::string(html.substr(openEnd + 1, end - openEnd - 1))};
    size_t cls = open.find("class=\"");
    if (cls != std::string_view::npos) element.classes = open.substr(cls + 7, open.find('"', cls + 7) - cls - 7);
    found.push_back(element);
  }
  return found;
}

// The first element of the tag; an empty one when there is none.
inline PageElement FirstElement(std::string_view html, std::string_view tag) {
  std::vector<PageElement> found = Elements(html, tag);
  return found.empty() ? PageElement{} : found.front();
}

// The cells of every table row of the page, header and data cells in the
// order they stand.
inline std::vector<std::vector<PageElement>> TableRows(std::string_view page) {
  std::vector<std::vector<PageElement>> rows;
  for (const PageElement& tr : Elements(page, "tr")) {
    std::vector<PageElement> cells;
    std::string_view row = tr.html;
    for (size_t at = 0; at < row.size();) {
      size_t td = FindTag(row, "td", at), th = FindTag(row, "th", at);
      size_t next = std::min(td, th);
      if (next == std::string_view::npos) break;
      std::string tag = next == td ? "td" : "th";
      std::vector<PageElement> cell = Elements(row.substr(next), tag);
      if (cell.empty()) break;
      cells.push_back(cell.front());
      at = row.find("</" + tag + ">", next) + tag.size() + 3;
    }
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace testing_support
