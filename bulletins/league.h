#pragma once
// LEAGUE.ANS and LEAGUE.HTM beside SCORES.ANS and SCORES.HTM: the league
// page for the board's ANSI bulletins, and as a web page.
#include <string>

#include "league/config.h"
#include "league/result.h"
#include "league/standings.h"
#include "platform/time/clock.h"
#include "bulletins/scores.h"

namespace bulletins {

using league::Config;
using league::Outcome;
using league::Standings;

inline constexpr char LeagueAnsiFile[] = "LEAGUE.ANS";
inline constexpr char LeaguePageFile[] = "LEAGUE.HTM";

// Writes both, each replaced whole.
Outcome WriteLeagueBulletins(const Config& config, const Standings& standings, platform::Clock& clock);

// The web page of the standings, of this board and dated by the stamp.
std::string LeagueHtml(const Config& config, const Standings& standings, const BulletinStamp& stamp);

}  // namespace bulletins
