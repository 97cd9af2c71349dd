#pragma once
// The screens of the data files: the rankings, last month's high scorer
// and a call's month's end.
#include <functional>

#include "door/door.h"
#include "records/game_files.h"

namespace game {

// The top players as the file holds them now; returns them.
records::Ranking ShowRankings(door::Door& kit, records::GameFiles& files);
// SCORES.TXT, SCORES.ANS and SCORES.HTM from the files as they stand (the
// ranking as shown, when the caller was just shown it), drawn for nobody;
// what cannot be written is logged.
void WriteBulletins(door::Door& kit, const records::Ranking* shown = nullptr);
// Last month's high scorer in a box, until a key.
void ShowLastMonthWinner(door::Door& kit, records::GameFiles& files);
// Draws the lines of a month's end as the call makes it.
std::function<void(records::MonthEndStep)> MonthEndScreen(door::Door& kit);

}  // namespace game
