#include "game/game.h"

#include <string>

#include "game/rankings.h"
#include "game/screen_text.h"
#include "platform/storage/files.h"
#include "text/text.h"

namespace game {

void RunGame(door::Door& door, std::string_view commandTail, Random* random) {
  SystemRandom system(door.Platform().entropy);
  Game game(door, random != nullptr ? *random : system);
  game.Run(commandTail);
}

Game::Game(door::Door& door, Random& random) : kit(door), files(door.Platform().clock), rng(random) {
  files.OnMonthEnd = MonthEndScreen(kit);
  files.OnNotice = [this](const std::string& notice) { kit.LogError(notice); };
}

// The kit outlives the game: nothing of it may call back into a game that
// is gone.
Game::~Game() { kit.CallEnd = nullptr; }

void Game::Run(std::string_view commandTail) {
  kit.DoorStart(commandTail);
  try {
    Play();
  } catch (const records::DataFileBusy& busy) {
    // Another process holds the files: the caller is told, and no bulletin
    // is written from files that cannot be read.
    FilesBusy(busy);
  } catch (const records::DataFileError&) {
    // The call ends on a data file's error: the line goes back first.
    kit.DoorExit();
    kit.RunCallEnd();
    throw;
  }
}

// The call as the caller meets it. Each screen returns here, and every end
// of the game's own comes back here to end the call below it; the kit's
// own ends come inside any wait (a hang-up, the time or idle limit, the
// sysop's keys) and unwind as door::ProgramEnd.
void Game::Play() {
  // Only ANSI callers play; AVATAR callers are turned away too.
  if (kit.info.GraphicsMode != terminal::GraphicsMode::Ansi) return RefuseNoAnsi();
  files.SetDateParts();
  Next afterStart;
  {
    // The start looks for files that are mostly absent (LEAGUE.CFG,
    // LOCKOUT.USR) in one listing of the directory.
    platform::OneListingOfHere listing;
    // The call is known to be on this player before its record is read, so
    // that no sysop's change can slip in between.
    PublishNode(0);
    // A locked-out caller's record is still found or added and stamped today.
    OpenFiles();
    JoinLeague();
    afterStart = LockoutCheck();
  }
  if (afterStart == Next::LockedOut) return RefuseLockedOut();
  ShowTitle();
  // One pass a turn, a loop and not a chain of calls: an exempt player may
  // play for hours.
  for (;;) {
    StartTurn();
    if (state.WinsInARow >= 3) {
      BankHall();
      DrawPlayerInfo();
    }
    if (!(files.Player.Bank > 0)) {
      ShowBusted();
      break;
    }
    if (OutOfTurns()) {
      ShowOutOfTurns();
      break;
    }
    if (DrawTurnScreen() == Next::AllOrNothing) {
      BankHall();
      ShowOutOfTurns();
      break;
    }
    if (BetLoop() == Next::Quit) break;
  }
  EndGame();
}

// A data file that another process keeps locked ends the call: the sysop
// is told which, the caller that the game cannot be played now.
void Game::FilesBusy(const records::DataFileBusy& busy) {
  kit.LogError(busy.file + ": " + busy.what + "; the call ends");
  files.CloseGameFiles();
  kit.ClearScreen();
  kit.DrawBox(9, 15, 13, 65, " \xFE Sorry... \xFE ", " " + kit.info.BbsName + " ", 1, 12, 15, 4, 11);
  kit.PrintAt(11, 18, " The Game's Files Are Busy!  Try Again Later! ", 15, 4);
  kit.SetColor(7, 0);
  kit.Pause(2000);
  kit.DoorExit();
}

void Game::OpenFiles() {
  files.OpenGameFiles(kit.info.UserName);
  kit.Trace(std::string(records::PlayersFile) + ": " + text::TrimRight(files.Player.Name) + " is record " +
            std::to_string(files.RecordNo) + " of " + std::to_string(files.PlayerCount) + ", bank $" +
            text::TrimLeft(text::MoneyText(files.Player.Bank)) + ", turn " + text::Trim(text::NumberText(files.Player.Turn)) +
            " of the day; TAVRO's bank $" + text::TrimLeft(text::MoneyText(files.TavroBank())));
  // From here on the files have changed: however the call ends, the
  // bulletins show it.
  kit.CallEnd = [this] { EndOfCall(); };
}

// A data file that fails here fails after the call: the sysop hears of
// it, and the end goes on.
void Game::EndOfCall() {
  try {
    WriteBulletins(kit, shownRanking_ ? &*shownRanking_ : nullptr);
    SendLeagueScores();
  } catch (const records::DataFileError& e) {
    kit.LogError(e.file + ": " + e.what + "; the end of the call goes on");
  }
}

void Game::PublishNode(double bank) {
  platform::FileStatus status = node.Publish(kit.info.Node, kit.info.UserName, kit.info.TimeLeft, bank);
  if (status || nodeFailureLogged_) return;
  nodeFailureLogged_ = true;
  kit.LogError(status.file + ": " + status.Reason() + "; the call goes on, but velko-admin cannot see it");
}

// Callers without ANSI are turned away before any game file is opened.
void Game::RefuseNoAnsi() {
  kit.Trace("the caller's terminal is not ANSI: turned away");
  kit.ClearScreen();
  kit.NewLines(5);
  kit.DoorPrint(std::string(35, ' ') + text::ShownAmongColourCodes(kit.info.UserName));
  kit.NewLines(2);
  kit.DoorPrint("                   You MUST HAVE ANSI enabled to play this door!");
  kit.NewLines(2);
  kit.DoorPrint("                   .....Aborting - Now returning you to the BBS!");
  kit.Pause(4000);
  kit.ClearScreen();
  kit.DoorExit();
}

void Game::ShowTitle() {
  kit.GotoXY(1, 1);
  std::string titleFile = "TAVVOL.ANS";
  bool shown = kit.ShowFile(titleFile) == 0;
  kit.Trace(titleFile + (shown ? ": the title screen" : ": none here (or not readable), no title screen"));
  kit.WaitEnter(EnterPrompt, 15, 0, 22, 34);
  kit.ClearScreen();
  state.TurnsPerDay = 20;
  kit.PrintAt(2, 25, TitleLine, 11, 0);
  kit.WaitEnter(" Hit |b[|wENTER|b] ", 7, 0, 22, 34);
  state.LineSpeed = text::NumericValue(kit.info.BaudText);
  kit.ClearScreen();
}

}  // namespace game
