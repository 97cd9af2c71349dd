#pragma once
// The rankings as bulletins beside SCORES.TXT: SCORES.ANS, the caller's
// rankings screen, for a board's ANSI bulletin menu, and SCORES.HTM, a
// web page of the same ranking for its website.
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/clock.h"
#include "platform/console/text_screen.h"
#include "records/game_files.h"
#include "terminal/output.h"

namespace bulletins {

using records::Ranking;

inline constexpr char ScoresAnsiFile[] = "SCORES.ANS";
inline constexpr char ScoresPageFile[] = "SCORES.HTM";

// The column that centres a text on the 80-column screen, never left of 1.
int CentreColumn(std::string_view text);

// The door's window: the rows the caller sees.
inline constexpr int BulletinRows = 23;

// Who writes the bulletins and when: the board (its name as configured)
// signs them, the date (mm-dd-yyyy) and time of day in its zone date them.
// month is a date (mm-dd-yyyy) of the month the players' records are of,
// which a call across a month's midnight still plays; empty: date's.
struct BulletinStamp {
  std::string board;
  std::string date;
  platform::TimeOfDay time;
  platform::Zone zone;
  std::string month;
};

// The stamp of a bulletin written now, its date and time of one moment.
BulletinStamp StampNow(const std::string& board, platform::Clock& clock);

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

// The rankings screen of the end of a call, for the caller and for
// SCORES.ANS alike: the richest players in the game's box, the colour
// black on black and the cursor on row 24, column 1.
void DrawRankings(terminal::Output& out, const Ranking& ranking);

// SCORES.TXT, SCORES.ANS and SCORES.HTM again from the files as they stand
// now, for the board of that name: what every end of a call and every
// change by the sysop's tool writes, shown to nobody. read: the ranking
// just read for the caller's screen, so that the file is read once. Each
// is written even when another cannot be; what went wrong, a line each.
std::vector<std::string> WriteBulletins(const std::string& board, platform::Clock& clock,
                                        const Ranking* read = nullptr);

}  // namespace bulletins
