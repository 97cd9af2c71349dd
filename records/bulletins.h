#pragma once
// The rankings screen as bulletins beside SCORES.TXT: SCORES.ANS for a
// board's ANSI bulletin menu and SCORES.HTM for its website.
#include <string>

#include "platform/text_screen.h"

namespace records {

inline constexpr char ScoresAnsiFile[] = "SCORES.ANS";
inline constexpr char ScoresPageFile[] = "SCORES.HTM";

// The door's window: the rows the caller sees.
inline constexpr int BulletinRows = 23;

// Writes both from rows 1-23 of the screen as it stands, each replaced
// whole; bbsName signs them and date (mm-dd-yyyy) dates the ANSI file.
void WriteScoreBulletins(const platform::TextScreen& screen, const std::string& bbsName, const std::string& date);

}  // namespace records
