#include <string>

#include "game/game.h"
#include "records/lockout.h"

namespace game {

void Game::LockoutCheck() {
  records::LockoutText lockout;
  platform::FileStatus read = records::ReadLockout(lockout);
  if (!read) kit.LogError(read.file + ": " + read.Reason());
  if (!lockout.path) return;
  kit.ClearScreen();
  if (lockout.contents && records::LocksOut(*lockout.contents, kit.info.UserName)) RefuseLockedOut();
}

// A locked-out caller is told only that the door is out of order.
void Game::RefuseLockedOut() {
  kit.DrawBox(9, 15, 13, 65, " \xFE Sorry... \xFE ", " " + kit.info.BbsName + " ", 1, 12, 15, 4, 11);
  kit.PrintAt(11, 21, " This Door is Temporarily Out Of Order! ", 15, 4);
  kit.SetColor(7, 0);
  files.CloseGameFiles();
  kit.Pause(2000);
  kit.DoorExit();
  // The caller's record was stamped all the same.
  kit.RunCallEnd();
  kit.EndProgram();
}

}  // namespace game
