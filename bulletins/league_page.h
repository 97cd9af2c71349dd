#pragma once
// The league page: the league's name, its best players with their boards,
// and where this board's best player stands, drawn in the look of the
// rankings. The caller sees it at the amount prompt (L) and after the
// rankings; LEAGUE.ANS is the same page drawn for the board's bulletins.
#include <optional>
#include <string>

#include "league/config.h"
#include "league/data.h"
#include "league/standings.h"
#include "terminal/output.h"

namespace bulletins {

using league::Config;
using league::PageView;
using league::Standings;

// Players the page lists, rows 4 to 20: as many as LEAGUE.DAT's digest of
// the page holds.
constexpr int PagePlayers = static_cast<int>(league::PageRows);

// Draws the page from what it shows of the standings (LEAGUE.DAT's
// digest); ends with the cursor parked on row 24, as the rankings.
// problem (when not empty) stands where the players would.
void DrawLeaguePage(terminal::Output& out, const Config& config, const std::optional<PageView>& view,
                    const std::string& problem = "");
// The same from the whole standings (LEAGUE.ANS).
void DrawLeaguePage(terminal::Output& out, const Config& config, const std::optional<Standings>& standings,
                    const std::string& problem = "");

}  // namespace bulletins
