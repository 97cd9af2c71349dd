// The league of boards, as a call sees it: joined at start-up (the hub's
// newest standings tossed in), the page at the amount prompt and after
// the rankings, this board's scores sent at the end. Nothing of it ever
// stops a call or keeps it waiting (the league's lock is waited for a
// moment at most, the mailer never): what goes wrong is the sysop's, in
// VELKO.LOG.
#include <string>

#include "game/game.h"
#include "game/screen_text.h"
#include "league/league.h"
#include "league/page.h"
#include "records/bulletins.h"
#include "text/text.h"

namespace game {

namespace {

league::Log LogTo(door::Door& kit) {
  return [&kit](const std::string& line) { kit.LogError(line); };
}

}  // namespace

void Game::JoinLeague() {
  league::Result<league::Config> m = league::LoadMembership();
  if (m.Failed()) kit.LogError(m.error);
  if (!m.value) return;
  league_ = std::move(m.value);
  // The hub tosses as its mailer delivers; a member takes the standings
  // that have come since its last call.
  if (league_->IsHub()) return;
  league::TossResult toss = league::Toss(*league_, kit.Platform().clock, LogTo(kit), league::CallLockWaitMs);
  if (toss.Failed()) kit.LogError(toss.error + (toss.busy ? "; the standings are taken at the next call" : ""));
}

void Game::LeaguePage() {
  // The front of LEAGUE.DAT alone: what the page shows, however large the league.
  league::Result<league::PageView> page = league::ReadPage(*league_);
  if (page.Failed()) kit.LogError(page.error);
  league::DrawLeaguePage(kit, *league_, page.value,
                         page.Failed() ? "The league's standings cannot be read just now." : "");
}

// From the amount prompt, and back to it as after the hit list.
void Game::ShowLeague() {
  LeaguePage();
  int16_t source = 0;
  while (kit.GetKeyFor(source, '\r') != "\r") {
  }
  RedrawTurnScreen();
}

void Game::SendLeagueScores() {
  if (!league_) return;
  league::BoardMonth month;
  try {
    for (const records::PlayerRecord& p : files.ReadRankings(league::MaxScoresPlayers).richest) {
      month.players.push_back({p.Name, p.Bank, p.LastPlayed});
    }
    month.lastWinner = files.LastMonthWinnerLine();
  } catch (const records::DataFileError& e) {
    kit.LogError(e.file + ": " + e.what + "; no league scores this call");
    return;
  }
  month.bank = files.TavroBank();
  platform::Clock& clock = kit.Platform().clock;
  month.month = league::RecordsMonth(records::RecordsMonth(), clock.Today());
  league::SendResult sent = league::SendScores(*league_, month, clock, LogTo(kit), league::CallLockWaitMs);
  if (sent.Failed()) kit.LogError(sent.error);
  // The hub's own scores reach the members as a member's do: a toss for
  // them at once, after the call, in a process of its own.
  if (sent.tossWanted) {
    const league::Config config = *league_;
    door::Door& door = kit;
    bool started = kit.Platform().background.Run([config, &clock, &door] {
      league::TossResult toss = league::Toss(config, clock, LogTo(door), league::AdminLockWaitMs);
      if (toss.Failed()) door.LogError(toss.error);
    });
    if (!started) kit.LogError("the toss of this board's own scores could not be started; the next toss takes them");
  }
}

// The turn screen as it stood, its money card kept.
void Game::RedrawTurnScreen() {
  kit.ClearScreen();
  kit.PrintAt(2, 25, TitleLine, 11, 0);
  std::string name = ShownName(files.Player.Name);
  kit.PrintAt(6, 1, "Welcome |B" + name + "|w..." + Blanks(19), 15, 0);
  kit.PrintAt(7, 1, "Tavro's Bank now stands at|G $" + text::MoneyText(files.TavroBank()), 15, 0);
  if (state.WinsInARow == 2 && state.TwoWinsShown) {
    DrawTwoWinsBanner();
  } else {
    DrawStreakLine();
  }
  DrawPlayerInfo();
}

}  // namespace game
