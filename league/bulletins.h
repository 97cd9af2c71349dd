#pragma once
// LEAGUE.ANS and LEAGUE.HTM beside SCORES.ANS and SCORES.HTM: the league
// page for the board's ANSI bulletins, and as a web page.
#include <string>

#include "league/config.h"
#include "league/packet.h"
#include "platform/time/clock.h"

namespace league {

inline constexpr char LeagueAnsiFile[] = "LEAGUE.ANS";
inline constexpr char LeaguePageFile[] = "LEAGUE.HTM";

// Writes both, each replaced whole. What went wrong, or an empty text.
std::string WriteLeagueBulletins(const Config& config, const Standings& standings, platform::Clock& clock);

// The web page of the standings, dated (mm-dd-yyyy) and timed.
std::string LeagueHtml(const Config& config, const Standings& standings, const std::string& date,
                       platform::TimeOfDay time);

}  // namespace league
