#pragma once
// The league page: the league's name, its best players with their boards,
// and where this board's best player stands, drawn in the look of the
// rankings. The caller sees it at the amount prompt (L) and after the
// rankings; LEAGUE.ANS is the same page drawn for the board's bulletins.
#include <optional>
#include <string>

#include "league/config.h"
#include "league/packet.h"
#include "terminal/output.h"

namespace league {

// Players the page lists, rows 4 to 20.
constexpr int PagePlayers = 17;

// Draws the page; ends with the cursor parked on row 24, as the rankings.
// problem (when not empty) stands where the players would.
void DrawLeaguePage(terminal::Output& out, const Config& config, const std::optional<Standings>& standings,
                    const std::string& problem = "");

}  // namespace league
