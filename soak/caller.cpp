#include "soak/caller.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace soak {

namespace {

// The texts a caller waits for: each is sent by the door in one piece.
const std::string HallTitle = "WELCOME TO TAVRO'S 75/25 GAME HALL!";
const std::string BustedText = "But We Got Ya!";
const std::string OutOfTurnsText = "But Yer Outta Turns!";
const std::string OfferText = "Do ya go for it...?";
const std::string AmountText = "Enter Amount to Gamble?";
const std::string CardText = "Select the Card that you think contains the Money? ";
const std::string WinText = "Winner Paid -> ";
const std::string LossText = "Sorry!!  Loser!  ";
const std::string KeypunchText = "KEYPUNCH ERROR!  This will COST YOU";
const std::string EnterText = "ENTER";  // the prompt of every wait for ENTER
const std::string HallQuestion = "Do You Chance Winning Tavro's Pot? (Y/n) ";
const std::string HallCardText = "Select Your Card : ";
const std::string HallWinText = "You Win AGAIN!!!!!!";
const std::string HallLossText = "Sorry, Not This Time!!";
const std::string HallIllegalText = "ILLEGAL INPUT! - LOSS OF TURN!";
const std::string ChickenText = "Chicken!";
const std::string AllOrNothingCost = "This Chance Will Cost You";
const std::string RankingsText = "MONGER(S)";
const std::string LastMonthText = "SmAcK EnTeR!";
const std::string GoodbyeText = "See You Tomorrow!";
const std::string HelpTitle = "HELP ME";
const std::string HelpEnd = "EXTREME!";
const std::string HitListTitle = "Last Person to BEAT TAVRO was:";
const std::string HitListFooter = "HIT LIST";
const std::string MonthEndText = "Updating NEW MONTH PLAYER DATA Files!";

constexpr int TurnsPerDay = 20;
// A time-limited call goes on typing from this long before its limit.
constexpr double LimitLeadMs = 15000;

std::string Money(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// Plays the call; each screen is one member, in the order of the game.
class Caller {
 public:
  Caller(const CallPlan& plan, PlayerModel& model, std::mt19937_64& rng)
      : plan_(plan), model_(model), rng_(rng), call_(plan.program, {plan.config}, plan.directory) {}

  CallOutcome Run() {
    auto start = Clock::now();
    if (!call_.Started()) {
      Fail("the door could not be started");
    } else if (StartUp()) {
      TurnLoop();
    }
    if (call_.Running()) call_.Kill();
    out_.status = call_.Status();
    out_.tally.calls = 1;
    if (plan_.fidgetMs > 0) out_.tally.longCalls = 1;
    out_.tally.longestCallMs = MsSince(start);
    return out_;
  }

 private:
  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
  int64_t Between(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(rng_); }

  // A fault the call cannot go on after.
  bool Fail(const std::string& what) {
    out_.failures.push_back(model_.name + ": " + what);
    return false;
  }
  bool Lost(const std::string& waitingFor) { return Fail(waitingFor + ": " + call_.Failure()); }
  // A value on screen that differs from the model: noted, and the model
  // follows the screen so one fault is reported once.
  void Compare(const std::string& what, std::optional<double> shown, double& expected) {
    if (!shown) {
      Fail(what + " is not on the screen:\n" + call_.ScreenText());
    } else if (*shown != std::trunc(expected)) {
      Fail(what + " shows " + Money(*shown) + ", the ledger says " + Money(expected) + "\n" + call_.ScreenText());
      expected = *shown;
    }
  }
  void CompareTurn(std::optional<double> shown) {
    double turn = model_.turn;
    Compare("the turn", shown, turn);
    model_.turn = static_cast<int>(turn);
  }
  bool Step(const Markers& markers, const std::string& what) {
    return call_.Expect(markers, plan_.stepTimeoutMs) || Lost(what);
  }

  bool StartUp() {
    // A start may wait for another node's month's end.
    if (!call_.Expect({EnterText}, 2 * plan_.stepTimeoutMs)) return Lost("the title screen");
    out_.reachedGame = true;
    out_.sawMonthEnd = call_.SentSince(0, MonthEndText);
    if (out_.sawMonthEnd) ++out_.tally.monthEnds;
    call_.Send("\r");
    if (!Step({"VOLKASH! ", EnterText}, "the second title screen")) return false;
    call_.Send("\r");
    return true;
  }

  void TurnLoop() {
    turnStarts_ = true;
    for (;;) {
      // A call that goes on and on without ending is as stuck as a silent one.
      if (MsSince(call_.StartTime()) > plan_.callLimitMs) {
        Fail("the call still runs after " + std::to_string(plan_.callLimitMs / 1000) + " s");
        return;
      }
      int which = call_.Expect({{HallTitle}, {BustedText, EnterText}, {OutOfTurnsText, EnterText}, {OfferText},
                                {AmountText, ") "}},
                               plan_.stepTimeoutMs);
      bool hallDue = winsInARow_ >= 3 && turnStarts_;
      if (which >= 0 && hallDue != (which == 0)) {
        Fail("the hall " + std::string(hallDue ? "was due after 3 wins and did not come" : "came without 3 wins") +
             "\n" + call_.ScreenText());
      }
      switch (which) {
        case 0:
          if (!Hall(false)) return;
          turnStarts_ = true;
          continue;
        case 1: Busted(); return;
        case 2: OutOfTurns(); return;
        case 3:
          if (!Offer()) return;
          continue;
        case 4:
          if (!Amount()) return;
          continue;
        default: Lost("the next turn"); return;
      }
    }
  }

  void Busted() {
    ++out_.tally.busted;
    if (plan_.minutes > 0) ++out_.tally.limitedEndedEarly;
    if (model_.bank > 0) Fail("busted with $" + Money(model_.bank) + " in the bank\n" + call_.ScreenText());
    call_.Send("\r");
    EndGame();
  }

  void OutOfTurns() {
    ++out_.tally.outOfTurns;
    if (plan_.minutes > 0) ++out_.tally.limitedEndedEarly;
    if (model_.exempt || model_.turn <= TurnsPerDay) {
      Fail("out of turns at turn " + std::to_string(model_.turn) + (model_.exempt ? " though exempt" : "") + "\n" +
           call_.ScreenText());
    }
    call_.Send("\r");
    EndGame();
  }

  // The all-or-nothing offer: turn 19, no richer than TAVRO, no hall yet.
  bool Offer() {
    ++out_.tally.offers;
    offerSeen_ = true;
    // The two-wins box covers TAVRO's bank on row 7; then only the rest
    // of the rule can be checked.
    std::optional<double> tavro = NumberAfter(call_.Row(7), "stands at $");
    bool due = model_.turn == TurnsPerDay - 1 && (!tavro || model_.bank <= *tavro) && !hallVisited_;
    if (!due) Fail("an all-or-nothing offer that is not due\n" + call_.ScreenText());
    // A time-limited call plays on to its limit.
    if (plan_.minutes > 0 || Uniform() < 0.5) {
      call_.Send(Uniform() < 0.5 ? "N" : "\r");
      return true;
    }
    ++out_.tally.offersTaken;
    call_.Send("y");
    if (!Hall(true)) return false;
    if (!Step({OutOfTurnsText, EnterText}, "the out-of-turns screen after all or nothing")) return false;
    ++out_.tally.outOfTurns;
    call_.Send("\r");
    EndGame();
    return false;
  }

  // The amount prompt: checks the turn screen, then bets or uses a menu key.
  bool Amount() {
    bool firstOfTurn = turnStarts_;
    turnStarts_ = false;
    Compare("the bank", NumberAfter(call_.Row(17), "Your Bank = $"), model_.bank);
    CompareTurn(NumberAfter(call_.Row(18), "Turn #"));
    if (firstOfTurn) CheckTurnScreen();
    if (plan_.minutes > 0 && MsSince(call_.StartTime()) > plan_.minutes * 60000.0 - LimitLeadMs) {
      return PlayToTheTimeLimit();
    }
    if (plan_.fidgetMs > 0 && !Fidget(static_cast<double>(Between(plan_.fidgetMs / 2, plan_.fidgetMs * 3 / 2)))) {
      return Lost("typing at the amount prompt");
    }
    if (bets_ >= plan_.maxBets || (bets_ > 0 && Uniform() < plan_.quitChance)) {
      ++out_.tally.quits;
      call_.Send("Q\r");
      EndGame();
      return false;
    }
    double r = Uniform();
    if (r < 0.02) return NoBet(Uniform() < 0.5 ? "0" : (Uniform() < 0.5 ? "-5" : "X"));
    if (r < 0.03) return HitList();
    if (r < 0.04) return Help();
    if (r < 0.05) return Bet(model_.bank, "", true);  // ENTER alone: the whole bank
    if (r < 0.06) {
      // More than the bank, in as many digits as it has: stakes it all.
      std::string nines(Money(model_.bank).size(), '9');
      return Bet(model_.bank, nines, false);
    }
    int64_t bank = static_cast<int64_t>(model_.bank);
    if (bank < 1) return Fail("a stake is asked for with $" + Money(model_.bank) + " in the bank");
    // A long call bets small, so that it lasts.
    int64_t most = std::max<int64_t>(1, plan_.fidgetMs > 0 ? bank / 50 : r < 0.2 ? bank / 2 : bank / 10);
    int64_t stake = Between(1, std::min(most, bank));
    return Bet(static_cast<double>(stake), std::to_string(stake), false);
  }

  // Typing without a pause: the door must never take it for idleness.
  // Ends with the field empty again; false when the door ended meanwhile.
  bool Fidget(double ms) {
    auto start = Clock::now();
    for (int keys = 0; MsSince(start) < ms || keys % 2 != 0; ++keys) {
      call_.Send(keys % 2 == 0 ? "1" : "\b");
      if (!PumpFor(static_cast<double>(Between(50, 300)))) return false;
    }
    return true;
  }

  // Reads what the door sends for ms; false once it has ended.
  bool PumpFor(double ms) {
    auto start = Clock::now();
    for (double left = ms; left > 0; left = ms - MsSince(start)) {
      if (!call_.Pump(static_cast<int>(std::ceil(left)))) return false;
    }
    return true;
  }

  // The last seconds of a time-limited call: typing on until the door ends
  // the call at the tick that takes its last minute, never before.
  bool PlayToTheTimeLimit() {
    double earliest = plan_.minutes * 60000.0 - 500;
    double latest = plan_.minutes * 61500.0 + 3000;
    bool ended = false;
    for (int keys = 0; !ended && MsSince(call_.StartTime()) < latest; ++keys) {
      call_.Send(keys % 2 == 0 ? "1" : "\b");
      ended = !PumpFor(static_cast<double>(Between(50, 300)));
    }
    double at = MsSince(call_.StartTime());
    if (!ended) return Fail("the call still runs " + Money(at / 1000) + " s after its start with " +
                            std::to_string(plan_.minutes) + " minutes");
    ++out_.tally.timeLimits;
    out_.timeLimitReached = true;
    ExitStatus status = call_.WaitExit(plan_.stepTimeoutMs);
    if (!status.Clean()) Fail("the door ended at its time limit with " + status.Text());
    if (at < earliest) Fail("the door ended the call after " + Money(at / 1000) + " s, before its time limit");
    return false;
  }

  // The streak line or the two-wins banner, TAVRO's bank and the offer.
  void CheckTurnScreen() {
    double wins = winsInARow_;
    Compare("the wins in a row", NumberAfter(call_.Row(8), "Current Wins in a Row:"), wins);
    winsInARow_ = static_cast<int>(wins);
    if (winsInARow_ == 2) twoWinsShown_ = true;
    std::optional<double> tavro = NumberAfter(call_.Row(7), "stands at $");
    if (!tavro && winsInARow_ != 2) Fail("TAVRO's bank is not on the turn screen\n" + call_.ScreenText());
    bool due = model_.turn == TurnsPerDay - 1 && tavro && model_.bank <= *tavro && !hallVisited_;
    if (due && !offerSeen_) Fail("no all-or-nothing offer at turn 19\n" + call_.ScreenText());
    offerSeen_ = false;
  }

  // Each of these leaves the next prompt to the turn loop.
  bool NoBet(const std::string& text) {
    ++out_.tally.noBets;
    call_.Send(text + "\r");
    return true;
  }

  bool HitList() {
    ++out_.tally.hitLists;
    call_.Send("C\r");
    if (!Step({HitListTitle, HitListFooter}, "the hit list")) return false;
    call_.Send(" ");
    return true;
  }

  // Help opens only until the two-wins banner has been shown in this call.
  bool Help() {
    ++out_.tally.helps;
    call_.Send("H\r");
    size_t mark = call_.Mark();
    int which = call_.Expect({{HelpTitle, HelpEnd}, {AmountText}}, plan_.stepTimeoutMs);
    if (which < 0) return Lost("help");
    if ((which == 0) == twoWinsShown_) {
      Fail(std::string(twoWinsShown_ ? "help opened after the two-wins banner" : "help did not open") + "\n" +
           call_.ScreenText());
    }
    if (which == 0) {
      call_.Send(" ");
    } else {
      call_.Rewind(mark);
    }
    return true;
  }

  bool Bet(double stake, const std::string& typed, bool enterAlone) {
    call_.Send(typed + "\r");
    model_.turn += enterAlone ? 2 : 1;
    if (!Step({CardText}, "the card prompt")) return false;
    double shown = stake;
    Compare("the money at stake", NumberAfter(call_.Row(19), "Money at Stake $"), shown);
    stake = shown;

    bool keypunch = Uniform() < 0.03;
    const char* wrongKeys[] = {"X", "4", "0", "\r"};
    call_.Send(keypunch ? wrongKeys[Between(0, 3)] : std::to_string(Between(1, 3)));
    int which = call_.Expect({{WinText, EnterText}, {LossText, EnterText}, {KeypunchText, EnterText}},
                             plan_.stepTimeoutMs);
    if (which < 0) return Lost("the card's result");
    if ((which == 2) != keypunch) Fail("the card key " + std::string(keypunch ? "was wrong" : "was right") +
                                       " but the result was not " + (keypunch ? "a penalty" : "a reveal"));
    ++bets_;
    ++out_.tally.bets;
    if (which == 0) Won(stake);
    if (which == 1) LostBet(stake);
    if (which == 2) Keypunch();
    call_.Send("\r");
    turnStarts_ = true;
    return true;
  }

  void Won(double stake) {
    ++out_.tally.wins;
    double paid = stake;
    Compare("the winner's pay", NumberAfter(call_.Row(19), "Winner Paid -> $"), paid);
    model_.bank += paid;
    out_.tally.created += paid;
    ++winsInARow_;
  }

  void LostBet(double stake) {
    ++out_.tally.losses;
    model_.bank -= stake;
    out_.tally.tavroIn += stake;
    Compare("the bank after a loss", NumberAfter(call_.Row(17), "Your Bank = $"), model_.bank);
    winsInARow_ = 0;
  }

  // Half the bank is left; TAVRO gets half of that, the rest is gone.
  void Keypunch() {
    ++out_.tally.keypunches;
    double penalty = std::floor(model_.bank / 2);
    double shown = penalty;
    Compare("the keypunch penalty", NumberAfter(call_.Row(20), "COST YOU $"), shown);
    double share = std::floor(penalty / 2);
    out_.tally.tavroIn += share;
    out_.tally.destroyed += model_.bank - penalty - share;
    model_.bank = penalty;
  }

  // TAVRO's game hall, after 3 wins or on an accepted offer.
  bool Hall(bool allOrNothing) {
    ++out_.tally.hallVisits;
    hallVisited_ = true;
    winsInARow_ = 0;
    double cost = 0;
    if (allOrNothing) {
      if (!Step({AllOrNothingCost, HallCardText}, "the all-or-nothing hall")) return false;
      // Rows 19 and 20 already hold the bet line and the card prompt.
      cost = model_.bank;
      Compare("the all-or-nothing price", NumberAfter(call_.Row(19), "Betting $"), cost);
      Compare("the bank in the hall", NumberAfter(call_.Row(9), "YOUR BANK    : $"), model_.bank);
      model_.turn = TurnsPerDay + 1;
    } else {
      if (!Step({HallQuestion}, "the hall's question")) return false;
      Compare("the bank in the hall", NumberAfter(call_.Row(9), "YOUR BANK    : $"), model_.bank);
      std::optional<double> tavro = NumberAfter(call_.Row(8), "TAVRO's BANK : $");
      cost = tavro ? std::floor(std::min(model_.bank, *tavro) / 4) : 0;
      Compare("the chance's price", NumberAfter(call_.Row(19), "Will Cost You $"), cost);
      model_.turn -= 1;
      double r = Uniform();
      if (r < 0.15) {
        ++out_.tally.hallDeclined;
        call_.Send("n");
        return Step({ChickenText}, "the hall's refusal");
      }
      call_.Send(r < 0.3 ? "\r" : "Y");
      if (!Step({HallCardText}, "the hall's card prompt")) return false;
    }
    bool illegal = Uniform() < 0.08;
    call_.Send(illegal ? (Uniform() < 0.5 ? "3" : "X") : std::to_string(Between(1, 2)));
    int which = call_.Expect({{HallWinText, EnterText}, {HallLossText, EnterText}, {HallIllegalText, EnterText}},
                             plan_.stepTimeoutMs);
    if (which < 0) return Lost("the hall's result");
    if ((which == 2) != illegal) Fail("the hall card was " + std::string(illegal ? "illegal" : "legal") +
                                      " but the result says otherwise");
    if (which == 0) HallWon(allOrNothing);
    if (which == 1) HallLost(cost, allOrNothing);
    if (which == 2) {
      ++out_.tally.hallIllegal;
      model_.turn += 2;
    }
    call_.Send("\r");
    return true;
  }

  void HallWon(bool allOrNothing) {
    ++out_.tally.hallWins;
    std::optional<double> taken = NumberAfter(call_.Row(19), "Now Withdrawing $");
    if (!taken) {
      Fail("the hall win shows no amount\n" + call_.ScreenText());
      return;
    }
    model_.bank += *taken;
    out_.tally.tavroOut += *taken;
    ++out_.tally.tavroResets;
    out_.tally.created += StartingMoney;  // TAVRO's bank starts again
    out_.hallWinner = model_.name;
    if (!allOrNothing) model_.turn -= 1;
    Compare("the bank after a hall win", NumberAfter(call_.Row(9), "YOUR CURRENT BANK TOTAL  : $"), model_.bank);
    double reset = StartingMoney;
    Compare("TAVRO's bank after a hall win", NumberAfter(call_.Row(8), "RESETTING TAVRO's BANK TO: $"), reset);
  }

  void HallLost(double cost, bool allOrNothing) {
    ++out_.tally.hallLosses;
    model_.bank -= cost;
    out_.tally.tavroIn += cost;
    model_.turn = allOrNothing ? TurnsPerDay : model_.turn - 1;
    Compare("the bank after a hall loss", NumberAfter(call_.Row(9), "YOUR BANK    : $"), model_.bank);
  }

  // Rankings, last month's best, goodbye, and the door's own end.
  void EndGame() {
    if (!Step({RankingsText}, "the rankings")) return;
    call_.Send(" ");
    if (!Step({LastMonthText}, "last month's high scorer")) return;
    call_.Send(" ");
    if (!Step({GoodbyeText}, "the goodbye screen")) return;
    ExitStatus status = call_.WaitExit(plan_.stepTimeoutMs);
    if (!status.Clean()) Fail("the door ended with " + status.Text());
    if (!call_.Errors().empty()) Fail("the door wrote to stderr: " + call_.Errors());
  }

  const CallPlan& plan_;
  PlayerModel& model_;
  std::mt19937_64& rng_;
  PtyCall call_;
  CallOutcome out_;
  int bets_ = 0;
  int winsInARow_ = 0;
  bool twoWinsShown_ = false;
  bool hallVisited_ = false;
  bool turnStarts_ = true;  // the next prompt is the first of a turn
  bool offerSeen_ = false;  // in the turn being drawn
};

}  // namespace

void Tally::Add(const Tally& o) {
  calls += o.calls, bets += o.bets, wins += o.wins, losses += o.losses, keypunches += o.keypunches;
  noBets += o.noBets, helps += o.helps, hitLists += o.hitLists, quits += o.quits, busted += o.busted;
  outOfTurns += o.outOfTurns, hallVisits += o.hallVisits, hallWins += o.hallWins, hallLosses += o.hallLosses;
  hallDeclined += o.hallDeclined, hallIllegal += o.hallIllegal, offers += o.offers, offersTaken += o.offersTaken;
  monthEnds += o.monthEnds, newPlayers += o.newPlayers, dailyResets += o.dailyResets;
  tavroIn += o.tavroIn, tavroOut += o.tavroOut, tavroResets += o.tavroResets;
  created += o.created, destroyed += o.destroyed;
  longestCallMs = std::max(longestCallMs, o.longestCallMs);
  longCalls += o.longCalls, timeLimits += o.timeLimits, limitedEndedEarly += o.limitedEndedEarly;
}

CallOutcome PlayCall(const CallPlan& plan, PlayerModel& model, std::mt19937_64& rng) {
  return Caller(plan, model, rng).Run();
}

}  // namespace soak
