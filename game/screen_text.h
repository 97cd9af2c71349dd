#pragma once
// Texts and small number rules shared by the game's screens.
#include <cstdint>
#include <string>
#include <string_view>

#include "bulletins/scores.h"
#include "records/game_files.h"

namespace game {

// The ENTER prompt of every result screen.
constexpr std::string_view EnterPrompt = " Hit |C[|WENTER|C] ";
// The title line that heads the title screen and every turn screen.
constexpr std::string_view TitleLine = "\xC4\xC4\xCD\xCD |GTAVRO's |rVOLKASH! |mv1.30 |C\xCD\xCD\xC4\xC4";
// The menu line of the Player Info box.
constexpr std::string_view MenuLine =
    "(|WQ|c)=|CQuit|c, (|W0|c)|C=Shuffle|c, (|WC|c)|C=Check Last Tavro Winner|c, (|WH|c)=|CHelp! ";
// The same on a board of a league, as wide and in the same colours.
constexpr std::string_view LeagueMenuLine =
    "(|WQ|c)=|CQuit|c, (|W0|c)|C=Shuffle|c, (|WC|c)|C=Last Winner|c, (|WL|c)|C=League|c, (|WH|c)=|CHelp! ";

// Nearest whole number, halves to even, held at the ends of the 64-bit
// range: money beyond 32 bits rounds as well as any other.
int64_t RoundTo64(double value);

using bulletins::CentreColumn;

std::string Blanks(int count);

// A player's name as the screens show it: its control bytes as "?" and its
// bars as 0xB3, so that a name is text on every caller's screen, never a
// command or a colour; the record keeps its bytes.
std::string ShownName(std::string_view name);

// Turn counts stay inside their 16-bit range however long a player plays.
int16_t AddTurns(int16_t turn, int delta);

// Money sums stop at the largest finite amount: a huge bank from a damaged
// file must not overflow to infinity, which the next lost stake turns into
// NaN in the files. TAVRO's bank is added to on disk with the same rule.
using records::AddMoney;

}  // namespace game
