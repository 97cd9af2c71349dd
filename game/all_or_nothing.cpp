#include <string>

#include "game/game.h"
#include "platform/compat.h"
#include "text/text.h"

namespace game {

// On the last turn but one, a player no richer than TAVRO may stake all his
// remaining turns and his whole bank on one visit to the hall.
Game::Next Game::OfferAllOrNothing() {
  const records::PlayerRecord& player = files.Player;
  if (player.Turn != state.TurnsPerDay - 1 || player.Bank > files.TavroBank() || state.HallVisited) return Next::Bet;
  kit.DrawBox(16, 1, 22, 79, " ALL or NOTHING ", " ROUND! ", 2, 8, 8, 3, 0);
  kit.PrintAt(17, 3, "Tavro says... you only have one turn left after this one...", 15, 3);
  kit.PrintAt(18, 3, "Tell ya what I'm gonna do for ya!  For the |rREST OF YOUR REMAINING TURNS|W and", 15, 3);
  // The whole bank, fraction and all.
  const std::string bank = text::TrimLeft(text::NumberText(player.Bank));
  kit.PrintAt(19, 3, platform::Concat({"$", bank, "|W bucks I will let ya take a stab at my bank!"}), 0, 3);
  kit.PrintAt(21, 3, "Do ya go for it...?  Yes or No? |W(Y|w/|b[|RN|b]|W) ", 11, 3);
  std::string answer = text::UpperAscii(kit.InputLine(1, 12, 3, "", "", "Y"));
  if (answer != "Y") return Next::Bet;
  state.AllOrNothing = true;
  return Next::AllOrNothing;
}

}  // namespace game
