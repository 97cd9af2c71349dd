#pragma once
// Public: the rankings as bulletins beside SCORES.TXT: SCORES.ANS, the
// caller's rankings screen, for a board's ANSI bulletin menu, and
// SCORES.HTM, a web page of the same ranking for its website.
#include <string>
#include <string_view>

#include "platform/time/clock.h"
#include "platform/console/text_screen.h"
#include "records/game_files.h"

namespace records {

inline constexpr char ScoresAnsiFile[] = "SCORES.ANS";
inline constexpr char ScoresPageFile[] = "SCORES.HTM";

// The door's window: the rows the caller sees.
inline constexpr int BulletinRows = 23;

// Who writes the bulletins and when: the board (its name as configured)
// signs them, the date (mm-dd-yyyy) and time of day date them.
struct BulletinStamp {
  std::string board;
  std::string date;
  platform::TimeOfDay time;
};

// An ANSI bulletin: rows 1-23 of the screen, then a SAUCE record with its
// title, signed by the board and dated by the stamp.
std::string AnsiBulletin(const platform::TextScreen& screen, const std::string& title, const BulletinStamp& stamp);

// SCORES.HTM: the ranking shown (richest first, of ranking.count on
// file) as a table, with last month's high scorer's line from
// LMNTHWIN.DAT.
std::string ScoresPage(const Ranking& ranking, std::string_view lastMonthLine, const BulletinStamp& stamp);

// Each replaced whole: SCORES.ANS from rows 1-23 of the screen as it
// stands, SCORES.HTM from the ranking. Each throws DataFileError.
void WriteScoresAnsi(const platform::TextScreen& screen, const BulletinStamp& stamp);
void WriteScoresPage(const Ranking& ranking, std::string_view lastMonthLine, const BulletinStamp& stamp);

}  // namespace records
