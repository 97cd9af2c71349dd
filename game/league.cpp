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
#include "bulletins/league.h"
#include "bulletins/league_page.h"
#include "bulletins/scores.h"
#include "platform/invariant.h"
#include "text/text.h"

namespace game {

namespace {

// The league's errors and, with the sysop's trace on, its decisions.
league::Log LogTo(door::Door& kit) {
  league::Log::Line trace;
  if (kit.Tracing()) trace = [&kit](const std::string& line) { kit.Trace(line); };
  return {[&kit](const std::string& line) { kit.LogError(line); }, std::move(trace)};
}

std::string Players(size_t count) { return std::to_string(count) + (count == 1 ? " player" : " players"); }

}  // namespace

void Game::JoinLeague() {
  league::Result<league::Config> m = league::LoadMembership();
  if (m.Failed()) kit.LogError(m.error);
  if (!m.value) {
    if (!m.Failed()) kit.Trace(std::string(league::ConfigFile) + ": none here; this board plays in no league");
    return;
  }
  league_ = std::move(m.value);
  kit.Trace(std::string(league::ConfigFile) + ": the league " + league_->league + ", this board " +
            league::AddressText(league_->self) +
            (league_->IsHub() ? ", its hub, of " + std::to_string(league_->members.size()) + " members"
                              : ", a member of the hub " + league::AddressText(league_->hub)));
  // The hub tosses as its mailer delivers; a member takes the standings
  // that have come since its last call.
  if (league_->IsHub()) return;
  league::TossResult toss = league::Toss(*league_, kit.Platform().clock, LogTo(kit), league::CallLockWaitMs,
                                         bulletins::WriteLeagueBulletins);
  if (toss.Failed()) kit.LogError(toss.error + (toss.busy ? "; the standings are taken at the next call" : ""));
  if (!toss.Failed()) {
    kit.Trace("the toss at the start: " + std::to_string(toss.taken) + " taken, " + std::to_string(toss.refused) +
              " refused" + (toss.changed ? ", the standings changed" : ""));
  }
}

void Game::LeaguePage() {
  VELKO_ASSERT(league_.has_value(), "the league's page is shown only on a board of a league");
  // The front of LEAGUE.DAT alone: what the page shows, however large the league.
  league::Result<league::PageView> page = pages_.Read(*league_);
  if (page.Failed()) kit.LogError(page.error);
  bulletins::DrawLeaguePage(kit, *league_, page.value,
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
  platform::Clock& clock = kit.Platform().clock;
  records::Ranking ranking;
  std::string lastWinner;
  try {
    ranking = files.ReadRankings(league::MaxScoresPlayers);
    lastWinner = files.LastMonthWinnerLine();
  } catch (const records::DataFileError& e) {
    kit.LogError(e.file + ": " + e.what + "; no league scores this call");
    return;
  }
  const league::BoardMonth month = league::BoardMonthOf(ranking.richest, files.TavroBank(), std::move(lastWinner),
                                                        records::RecordsMonth(), clock.Today());
  kit.Trace("the league's scores of " + league::MonthText(month.month) + ": " + Players(month.players.size()) +
            " from the records, TAVRO's bank $" + text::TrimLeft(text::MoneyText(month.bank)));
  league::SendResult sent = league::SendScores(*league_, month, clock, LogTo(kit), league::CallLockWaitMs);
  if (sent.Failed()) kit.LogError(sent.error);
  if (sent.placed) kit.Trace("this board's scores wait in the hub's flow file for the mailer");
  if (sent.waiting) kit.Trace("scores the busy flag kept back wait in the spool for the next send or toss");
  // The hub's own scores reach the members as a member's do: a toss for
  // them at once, after the call, in a process of its own.
  if (sent.tossWanted) {
    const league::Config config = *league_;
    door::Door& door = kit;
    bool started = kit.Platform().background.Run([config, &clock, &door] {
      // Nobody waits for it: whatever stops it is the sysop's to read.
      try {
        league::TossResult toss =
            league::Toss(config, clock, LogTo(door), league::AdminLockWaitMs, bulletins::WriteLeagueBulletins);
        if (toss.Failed()) door.LogError(toss.error);
        if (!toss.Failed()) {
          door.Trace("the toss of this board's own scores: the standings placed for " + std::to_string(toss.sent) +
                     " of the members, " + std::to_string(toss.waiting) + " wait for their busy flags");
        }
      } catch (const std::exception& e) {
        door.LogError(std::string(e.what()) + "; the next toss takes this board's scores");
      }
    });
    if (!started) kit.LogError("the toss of this board's own scores could not be started; the next toss takes them");
    if (started) kit.Trace("the toss of this board's own scores runs after the call, in a process of its own");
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
