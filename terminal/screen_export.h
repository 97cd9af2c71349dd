#pragma once
// A picture of the text screen for somewhere else to show it: the top rows
// of cells as an ANSI file (code page 437, with a SAUCE record). It says
// what the cells show, not how the door drew them: blanks on black are the
// only cells whose foreground is lost.
#include <string>
#include <string_view>

#include "platform/console/text_screen.h"

namespace terminal {

// What a SAUCE record says about an ANSI file. Texts are code page 437 and
// are cut to their fields; the date is CCYYMMDD.
struct SauceInfo {
  std::string title;
  std::string author;
  std::string group;
  std::string date;
};

// The SAUCE record's own length, without the end-of-file byte before it.
inline constexpr size_t SauceRecordLength = 128;

// Rows 1 to rows as ANSI: grey on black set, the screen cleared and homed,
// then each row's cells with colour changes only where the attribute
// changes and its trailing blanks on black left out, rows ended with CR LF
// (or, after a row that fills column 80, a cursor move, since terminals
// differ in when they wrap), and the colours reset at the end, the cursor
// on the row below the picture. Control bytes in cells become "?".
std::string ScreenToAnsi(const platform::TextScreen& screen, int rows);

// The end-of-file byte and the 128-byte SAUCE record of an ANSI file of
// bodySize bytes, 80 columns by rows.
std::string SauceRecord(const SauceInfo& info, size_t bodySize, int rows);

}  // namespace terminal
