#include "game/game.h"

#include <string>

namespace game {

namespace {
// Callers without ANSI are turned away.
void RefuseNoAnsi(door::Door& d) {
  d.ClearScreen();
  d.NewLines(5);
  d.DoorPrint(std::string(35, ' ') + d.info.UserName);
  d.NewLines(2);
  d.DoorPrint("                   You MUST HAVE ANSI enabled to play this door!");
  d.NewLines(2);
  d.DoorPrint("                   .....Aborting - Now returning you to the BBS!");
  d.Pause(4000);
  d.ClearScreen();
  d.DoorExit();
  d.EndProgram();
}
}  // namespace

void RunGame(door::Door& d, std::string_view commandTail) {
  d.DoorStart(commandTail);
  if (d.info.GraphicsMode != 1) RefuseNoAnsi(d);
  // The rest of the game lands here.
  d.DoorExit();
  d.EndProgram();
}

}  // namespace game
