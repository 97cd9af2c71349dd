#pragma once
// One scripted caller of the soak run: plays a whole call of the built door
// on a pseudo-terminal, reacting to what its screen shows, and keeps the
// model of its player's bank and turns from the screen's own texts. Every
// change of money the screens show goes into the call's ledger.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "soak/files.h"
#include "soak/pty_call.h"

namespace soak {

// What the soak knows of one player of the month.
struct PlayerModel {
  std::string name;
  bool exempt = false;    // named in the node's VELKO<N>.CFG: no turn limit
  int node = 0;           // the node an exempt player belongs to
  bool onDisk = false;    // has a record in this month's PLAYERS.DAT
  bool inUse = false;     // a node is playing him now
  double bank = StartingMoney;
  int turn = 1;
  std::string lastPlayed;
};

// Counts and money of calls; added up over nodes.
struct Tally {
  long calls = 0, bets = 0, wins = 0, losses = 0, keypunches = 0, noBets = 0;
  long helps = 0, hitLists = 0, quits = 0, busted = 0, outOfTurns = 0;
  long hallVisits = 0, hallWins = 0, hallLosses = 0, hallDeclined = 0, hallIllegal = 0;
  long offers = 0, offersTaken = 0, monthEnds = 0, newPlayers = 0, dailyResets = 0;
  // TAVRO's bank: what went in (lost stakes, the penalties' share, lost
  // chances), what hall winners took out, and how often it was set to
  // 10000 again after a win.
  double tavroIn = 0, tavroOut = 0;
  long tavroResets = 0;
  // Money made from nothing (wins, daily resets) and lost to nobody (the
  // half of a keypunch penalty that TAVRO does not get).
  double created = 0, destroyed = 0;
  double longestCallMs = 0;
  // Calls that typed at every prompt for minutes, calls that played on
  // until the door ended them at their time limit, and time-limited calls
  // that went broke (or out of turns) before it.
  long longCalls = 0, timeLimits = 0, limitedEndedEarly = 0;
  void Add(const Tally& other);
};

struct CallPlan {
  std::string program;    // the door
  std::string directory;  // the shared working directory
  std::string config;     // VELKO<N>.CFG
  int maxBets = 1000;     // quits with Q after this many
  double quitChance = 0;  // per prompt, once a bet was made
  int stepTimeoutMs = 30000;  // a door that stays silent this long hangs
  int callLimitMs = 300000;
  // At each amount prompt, 1 and backspace typed by turns 0.05 to 0.3 s
  // apart for about this long before the answer: a caller who never pauses.
  int fidgetMs = 0;
  // The minutes the drop file gives (0: plenty): the call plays on, never
  // quitting, until the door ends it at its time limit.
  int minutes = 0;
};

struct CallOutcome {
  Tally tally;
  std::vector<std::string> failures;
  bool reachedGame = false;  // got past the start-up: the player has a record
  bool sawMonthEnd = false;
  // The door ended the call at its time limit (a time-limited call that
  // went broke first ends as any busted call does, minutes still left).
  bool timeLimitReached = false;
  ExitStatus status;
  std::string hallWinner;    // the last name this call put on the hit list
};

// Plays one call for model (whose bank and turn are what the call must
// find at start). model follows the screens; the outcome holds the ledger.
CallOutcome PlayCall(const CallPlan& plan, PlayerModel& model, std::mt19937_64& rng);

}  // namespace soak
