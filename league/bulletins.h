#pragma once
// LEAGUE.ANS and LEAGUE.HTM beside SCORES.ANS and SCORES.HTM: the league
// page for the board's ANSI bulletins, and as a web page.
#include <string>

#include "league/config.h"
#include "league/packet.h"
#include "platform/time/clock.h"
#include "records/bulletins.h"

namespace league {

inline constexpr char LeagueAnsiFile[] = "LEAGUE.ANS";
inline constexpr char LeaguePageFile[] = "LEAGUE.HTM";

// Writes both, each replaced whole.
Outcome WriteLeagueBulletins(const Config& config, const Standings& standings, platform::Clock& clock);

// The web page of the standings, of this board and dated by the stamp.
std::string LeagueHtml(const Config& config, const Standings& standings, const records::BulletinStamp& stamp);

}  // namespace league
