#pragma once
// The screens of the data files: the rankings, last month's high scorer
// and a call's month's end.
#include <functional>

#include "door/door.h"
#include "records/game_files.h"

namespace game {

// The top players as the file holds them now; then SCORES.TXT, and
// SCORES.ANS and SCORES.HTM from the screen as drawn.
void ShowRankings(door::Door& kit, records::GameFiles& files);
// Last month's high scorer in a box, until a key.
void ShowLastMonthWinner(door::Door& kit, records::GameFiles& files);
// Draws the lines of a month's end as the call makes it.
std::function<void(records::MonthEndStep)> MonthEndScreen(door::Door& kit);

}  // namespace game
