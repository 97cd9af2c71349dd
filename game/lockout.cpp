#include <string>

#include "game/game.h"
#include "records/lockout.h"

namespace game {

Game::Next Game::LockoutCheck() {
  records::LockoutText lockout;
  platform::FileStatus read = records::ReadLockout(lockout);
  if (!read) kit.LogError(read.file + ": " + read.Reason());
  if (!lockout.path) {
    kit.Trace("LOCKOUT.USR: none here; nobody is locked out");
    return Next::Title;
  }
  kit.ClearScreen();
  if (lockout.contents && records::LocksOut(*lockout.contents, kit.info.UserName)) {
    kit.Trace(*lockout.path + ": lists " + kit.info.UserName + ": the door is out of order for the caller");
    return Next::LockedOut;
  }
  kit.Trace(*lockout.path + (lockout.contents ? ": does not list " + kit.info.UserName : ": cannot be read; nobody is locked out"));
  return Next::Title;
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
}

}  // namespace game
