// velko-soak: eight nodes, each a full door process on a pseudo-terminal
// with a scripted caller, play against one data directory for a few
// minutes, with new players joining and a month's end forced halfway. The
// files on disk must then hold exactly what the callers' screens showed.
//
// Settings (environment): SOAK_SECONDS (180), SOAK_NODES (8), SOAK_SEED,
// SOAK_DIR (a new directory under /tmp), SOAK_KEEP=1 keeps it afterwards,
// SOAK_LONG=0 leaves out the long calls (each node's first: minutes of
// typing across the minute ticks, on odd nodes up to the time limit; they
// outlast a run shorter than LongCallRunSeconds, which leaves them out
// unless SOAK_LONG=1 asks for them),
// VELKO (the door; the one built beside this program).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "soak/caller.h"
#include "soak/files.h"
#include "tests/support/temp_dir.h"

namespace soak {
namespace {

struct Options {
  int seconds = 180;
  int nodes = 8;
  uint64_t seed = 0;
  std::string dir;
  std::string velko = VELKO_BINARY;
  bool keep = false;
  bool longCalls = true;
};

// The long calls: typing at each amount prompt for about this long, this
// many bets, or a drop file with this many minutes.
constexpr int LongCallFidgetMs = 4000;
constexpr int LongCallBets = 30;
constexpr int LimitedMinutes = 2;
// The shortest run that the long calls fit in (they last about 150 s).
constexpr int LongCallRunSeconds = 170;

std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

Options ReadOptions() {
  Options o;
  o.seconds = std::max(10, std::atoi(Env("SOAK_SECONDS", "180").c_str()));
  o.nodes = std::clamp(std::atoi(Env("SOAK_NODES", "8").c_str()), 1, 64);
  o.seed = std::strtoull(Env("SOAK_SEED", std::to_string(std::random_device{}())).c_str(), nullptr, 10);
  o.dir = Env("SOAK_DIR", "");
  o.velko = Env("VELKO", o.velko);
  o.keep = Env("SOAK_KEEP", "0") == "1";
  o.longCalls = Env("SOAK_LONG", o.seconds >= LongCallRunSeconds ? "1" : "0") == "1";
  return o;
}

// The data files of the game, and the only other names the working
// directory may hold after a run without crashes.
const std::set<std::string> GameFileNames = {"PLAYERS.DAT",  "BANK.DAT",   "TAVROWIN.DAT", "NUMONTH.DAT",
                                             "LMNTHWIN.DAT", "SCORES.TXT", "SCORES.ANS",   "SCORES.HTM"};

class Soak {
 public:
  explicit Soak(const Options& o) : opt_(o), start_(Clock::now()) {}

  int Run() {
    if (!SetUp()) return 2;
    std::printf("velko-soak: %d nodes, %d s, seed %llu, in %s\n", opt_.nodes, opt_.seconds,
                static_cast<unsigned long long>(opt_.seed), dir_.c_str());
    std::fflush(stdout);
    deadline_ = start_ + std::chrono::seconds(opt_.seconds);
    monthEndAt_ = start_ + std::chrono::seconds(opt_.seconds / 2);
    std::vector<std::thread> nodes;
    for (int n = 1; n <= opt_.nodes; ++n) nodes.emplace_back([this, n] { Node(n); });
    ForceMonthEnd();
    for (std::thread& t : nodes) t.join();
    CheckFiles("at the end", true);
    Report();
    bool passed = failures_.empty();
    if (passed && !opt_.keep) RemoveTree(dir_);
    std::printf("%s\n", passed ? "SOAK PASSED" : "SOAK FAILED");
    return passed ? 0 : 1;
  }

 private:
  bool SetUp() {
    if (opt_.dir.empty()) {
      // Kept: what a failed run leaves is for reading; a run that passes
      // removes it itself.
      scratch_.emplace(testing_support::TempDir::Stay, "soak");
      scratch_->Keep();
      if (scratch_->Path().empty()) return Fatal("cannot make a directory under /tmp");
      dir_ = scratch_->Path();
    } else {
      dir_ = opt_.dir;
      RemoveTree(dir_);
      if (!MakeDirectory(dir_)) return Fatal("cannot make " + dir_);
    }
    if (access(opt_.velko.c_str(), X_OK) != 0) return Fatal("no door at " + opt_.velko);
    data_ = dir_ + "/data";
    MakeDirectory(data_);
    for (int n = 1; n <= opt_.nodes; ++n) {
      std::string node = NodeDir(n);
      MakeDirectory(node);
      // Lines 5 and 6: this node's two players without a turn limit.
      std::string cfg = CrLf("Soak BBS") + CrLf("The Sysop") + CrLf(node + "/") + CrLf("2") +
                        CrLf(Marathon(n, 'A')) + CrLf(Marathon(n, 'B'));
      if (!WriteFile(data_ + "/VELKO" + std::to_string(n) + ".CFG", cfg)) return Fatal("cannot write the config");
      for (char which : {'A', 'B'}) {
        PlayerModel m;
        m.name = Marathon(n, which);
        m.exempt = true;
        m.node = n;
        players_.push_back(m);
      }
    }
    return true;
  }

  bool Fatal(const std::string& what) {
    std::fprintf(stderr, "velko-soak: %s\n", what.c_str());
    return false;
  }

  std::string NodeDir(int n) const { return dir_ + "/node" + std::to_string(n); }
  static std::string Marathon(int n, char which) { return "MARATHON " + std::to_string(n) + which; }

  // One node: calls one after another until the time is up.
  void Node(int n) {
    std::mt19937_64 rng(opt_.seed * 1000003 + static_cast<uint64_t>(n));
    bool firstCall = true;
    for (;;) {
      size_t index;
      CallPlan plan;
      Tally before;
      PlayerModel model;
      {
        std::unique_lock<std::mutex> hold(lock_);
        ++idle_;
        changed_.notify_all();
        changed_.wait(hold, [this] { return !draining_; });
        --idle_;
        if (Clock::now() >= deadline_) return;
        // Each node's first call is a long one: a marathon player who types
        // at every prompt for minutes, on odd nodes until the door ends the
        // call at its two-minute limit.
        bool longCall = opt_.longCalls && firstCall;
        index = longCall ? MarathonPlayer(n) : PickPlayer(n, rng);
        PlayerModel& p = players_[index];
        p.inUse = true;
        StartOfCall(p, before);
        model = p;
        plan.maxBets = p.exempt ? static_cast<int>(rng() % 150 + 30) : 1000;
        plan.quitChance = p.exempt ? 0 : 0.02;
        if (longCall) {
          plan.fidgetMs = LongCallFidgetMs;
          plan.minutes = n % 2 == 1 ? LimitedMinutes : 0;
          plan.maxBets = plan.minutes > 0 ? 1000000 : LongCallBets;
        }
        firstCall = false;
      }
      plan.program = opt_.velko;
      plan.directory = data_;
      plan.config = "VELKO" + std::to_string(n) + ".CFG";
      std::string drop = NodeDir(n) + "/DOOR.SYS";
      std::string doorSys = DoorSys(model.name, n, {}, plan.minutes > 0 ? plan.minutes : 999);
      WriteFile(drop, doorSys);

      CallOutcome out = PlayCall(plan, model, rng);
      // A time-limited call goes back with its minutes used up, unless it
      // went broke (or out of turns) before its limit: then some are left.
      int fewest = plan.minutes > 0 ? 0 : 980, most = plan.minutes > 0 ? 0 : 999;
      if (plan.minutes > 0 && !out.timeLimitReached) most = plan.minutes;
      std::string fault = out.status.Clean() ? WriteBackFault(doorSys, ReadFile(drop).value_or(""), fewest, most) : "";
      if (!fault.empty()) out.failures.push_back(model.name + ": DOOR.SYS written back wrongly: " + fault);
      // Only this driver sends SIGKILL: to a call that stopped answering.
      if (out.status.signal == SIGKILL && !out.failures.empty()) {
        ++hung_;
      } else if (out.status.signal != 0 || (out.status.exited && out.status.code != 0)) {
        ++crashed_;
      }

      std::lock_guard<std::mutex> hold(lock_);
      PlayerModel& p = players_[index];
      model.inUse = false;
      if (out.reachedGame) {
        model.onDisk = true;
        model.lastPlayed = Today();
      }
      p = model;
      out.tally.Add(before);
      epoch_.Add(out.tally);
      total_.Add(out.tally);
      if (!out.hallWinner.empty()) lastHallWinner_ = out.hallWinner;
      for (const std::string& f : out.failures) Failure("node " + std::to_string(n) + ": " + f);
    }
  }

  // The node's first marathon player, for a long call.
  size_t MarathonPlayer(int node) const {
    for (size_t i = 0; i < players_.size(); ++i) {
      if (players_[i].exempt && players_[i].node == node && !players_[i].inUse) return i;
    }
    return 0;
  }

  // Mostly new players and players with turns left; now and then a
  // marathon player, a broke one or one out of turns.
  size_t PickPlayer(int node, std::mt19937_64& rng) {
    double r = std::uniform_real_distribution<double>(0, 1)(rng);
    auto pick = [&](auto wanted) -> std::optional<size_t> {
      for (int tries = 0; tries < 40 && !players_.empty(); ++tries) {
        size_t i = rng() % players_.size();
        if (!players_[i].inUse && wanted(players_[i])) return i;
      }
      return std::nullopt;
    };
    std::optional<size_t> chosen;
    if (r < 0.12) {
      chosen = pick([&](const PlayerModel& p) { return p.exempt && p.node == node && !(p.onDisk && p.bank <= 0); });
      if (!chosen) {
        for (size_t i = 0; i < players_.size() && !chosen; ++i) {
          const PlayerModel& p = players_[i];
          if (p.exempt && p.node == node && !(p.onDisk && p.bank <= 0)) chosen = i;
        }
      }
    } else if (r < 0.14) {
      chosen = pick([](const PlayerModel& p) { return !p.exempt && p.onDisk && p.bank <= 0; });
    } else if (r < 0.16) {
      chosen = pick([](const PlayerModel& p) { return !p.exempt && p.onDisk && p.turn > 20; });
    } else if (r < 0.60) {
      chosen = pick([](const PlayerModel& p) { return !p.exempt && p.onDisk && p.bank > 0 && p.turn <= 20; });
    }
    if (chosen) return *chosen;
    char name[32];
    std::snprintf(name, sizeof name, "SOAKER %05d", ++playerCount_);
    PlayerModel fresh;
    fresh.name = name;
    players_.push_back(fresh);
    return players_.size() - 1;
  }

  // What the call must find: a new record, or a new day's reset.
  void StartOfCall(PlayerModel& p, Tally& tally) {
    if (!p.onDisk) {
      p.bank = StartingMoney;
      p.turn = 1;
      ++tally.newPlayers;
      return;
    }
    if (p.lastPlayed != Today()) {
      p.turn = 1;
      if (p.bank <= 0) {
        tally.created += StartingMoney - p.bank;
        p.bank = StartingMoney;
        ++tally.dailyResets;
      }
    }
  }

  void Failure(const std::string& what) {
    if (failures_.size() < 200) std::fprintf(stderr, "FAILURE %s\n", what.c_str());
    failures_.push_back(what);
  }

  // Halfway: no new calls, every running call ends, NUMONTH.DAT is set to
  // another month, and all nodes start again at once.
  void ForceMonthEnd() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_until(hold, monthEndAt_, [] { return false; });
    draining_ = true;
    changed_.wait(hold, [this] { return idle_ == opt_.nodes; });
    drainedAt_ = MsSince(start_);
    CheckFiles("before the month's end", false);
    // The month's best as the ledger has it; ties are the sort's to decide.
    lastMonthBest_ = -1;
    for (const PlayerModel& p : players_) {
      if (p.onDisk) lastMonthBest_ = std::max(lastMonthBest_, p.bank);
    }
    std::string month = Today().substr(0, 2) == "01" ? "02-01-1990" : "01-01-1990";
    WriteFile(data_ + "/NUMONTH.DAT", CrLf(month));
    for (PlayerModel& p : players_) {
      p.onDisk = false;
      p.turn = 1;
      p.bank = StartingMoney;
    }
    firstMonth_ = epoch_;
    epoch_ = Tally();
    monthForced_ = true;
    draining_ = false;
    changed_.notify_all();
  }

  // Every player's record and TAVRO's bank against the ledger.
  void CheckFiles(const std::string& when, bool afterMonthEnd) {
    auto bytes = ReadFile(data_ + "/PLAYERS.DAT");
    std::string file = bytes.value_or("");
    if (!bytes) Failure(when + ": no PLAYERS.DAT");
    if (file.size() % PlayerLength != 0) {
      Failure(when + ": PLAYERS.DAT is " + std::to_string(file.size()) + " bytes, not whole records");
    }
    std::map<std::string, Player> onDisk;
    size_t records = file.size() / PlayerLength, duplicates = 0;
    for (size_t k = 0; k < records; ++k) {
      Player p = DecodePlayer(std::string_view(file).substr(k * PlayerLength, PlayerLength));
      std::string name = TrimRight(p.name);
      if (!onDisk.emplace(name, p).second) {
        ++duplicates;
        Failure(when + ": " + name + " has more than one record");
      }
    }
    size_t expected = 0, mismatched = 0;
    double playersMoney = 0;
    for (const PlayerModel& m : players_) {
      if (!m.onDisk) continue;
      ++expected;
      auto it = onDisk.find(m.name);
      if (it == onDisk.end()) {
        Failure(when + ": " + m.name + " has no record");
        continue;
      }
      playersMoney += it->second.bank;
      if (it->second.bank != m.bank || it->second.turn != m.turn) {
        ++mismatched;
        Failure(when + ": " + m.name + " has $" + std::to_string(it->second.bank) + " turn " +
                std::to_string(it->second.turn) + " on disk, the screens showed $" + std::to_string(m.bank) +
                " turn " + std::to_string(m.turn));
      }
      onDisk.erase(it);
    }
    for (const auto& [name, p] : onDisk) Failure(when + ": a record for " + name + ", who did not call");

    double tavro = DecodeBank(ReadFile(data_ + "/BANK.DAT").value_or(""));
    double ledger = StartingMoney + epoch_.tavroIn - epoch_.tavroOut + StartingMoney * epoch_.tavroResets;
    if (tavro != ledger) {
      Failure(when + ": TAVRO's bank is $" + std::to_string(tavro) + " on disk, the screens add up to $" +
              std::to_string(ledger));
    }
    // Money made and lost, over all players of the month and TAVRO.
    double made = StartingMoney * (static_cast<double>(epoch_.newPlayers) + 1) + epoch_.created - epoch_.destroyed;
    std::printf("  %s: %zu records (%zu expected, %zu duplicated, %zu differing); TAVRO $%.0f on disk, $%.0f by "
                "the ledger; all money $%.0f, $%.0f by the ledger\n",
                when.c_str(), records, expected, duplicates, mismatched, tavro, ledger, playersMoney + tavro, made);
    if (playersMoney + tavro != made) Failure(when + ": the money of the month does not add up");

    CheckTextFiles(when, afterMonthEnd);
  }

  void CheckTextFiles(const std::string& when, bool afterMonthEnd) {
    std::string month = ReadFile(data_ + "/NUMONTH.DAT").value_or("");
    if (month != CrLf(Today()) && !(month.size() == 12 && month.substr(0, 2) == Today().substr(0, 2))) {
      Failure(when + ": NUMONTH.DAT holds '" + month + "'");
    }
    if (!WholeBulletin(ReadFile(data_ + "/SCORES.TXT").value_or(""))) Failure(when + ": SCORES.TXT is not whole");
    std::string winner = ReadFile(data_ + "/TAVROWIN.DAT").value_or("");
    if (winner.size() != WinnerLength) Failure(when + ": TAVROWIN.DAT is not one record");
    if (!lastHallWinner_.empty() && total_.hallWins > 0) {
      // The last win on disk is some hall winner's; with several nodes the
      // order of two wins close together is the disk's.
      if (winner.substr(0, 17) == "No Winners as of:") Failure(when + ": TAVROWIN.DAT names nobody after a win");
    }
    if (afterMonthEnd && monthForced_) {
      if (epoch_.monthEnds != 1) {
        Failure(when + ": " + std::to_string(epoch_.monthEnds) + " calls ended the month, not one");
      }
      std::string line = ReadFile(data_ + "/LMNTHWIN.DAT").value_or("");
      auto money = line.rfind('$');
      double best = -1;
      if (money != std::string::npos) {
        std::string digits;
        for (char c : line.substr(money)) {
          if (c >= '0' && c <= '9') digits += c;
        }
        if (!digits.empty()) best = std::stod(digits);
      }
      // A caller who joined the old month in the race at its end counts
      // with his 10000.
      if (best != std::trunc(lastMonthBest_) && !(best == StartingMoney && lastMonthBest_ < StartingMoney)) {
        Failure(when + ": LMNTHWIN.DAT holds '" + line + "', last month's best had $" +
                std::to_string(lastMonthBest_));
      }
    }
    if (!afterMonthEnd && firstMonth_.monthEnds + epoch_.monthEnds != 0) {
      Failure(when + ": a month's end took place before it was forced");
    }
    for (const std::string& name : ListDirectory(data_)) {
      bool config = name.rfind("VELKO", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".CFG";
      if (!config && !GameFileNames.count(name)) Failure(when + ": a stray file " + name + " in the data directory");
    }
  }

  void Report() {
    double elapsed = MsSince(start_) / 1000;
    Tally t = total_;
    std::printf("calls %ld (%.1f/s), bets %ld (%.1f/s): %ld won, %ld lost, %ld keypunches; %ld prompts without a bet\n",
                t.calls, t.calls / elapsed, t.bets, t.bets / elapsed, t.wins, t.losses, t.keypunches, t.noBets);
    std::printf("hall visits %ld: %ld won, %ld lost, %ld declined, %ld illegal cards; all-or-nothing offers %ld, "
                "%ld taken\n",
                t.hallVisits, t.hallWins, t.hallLosses, t.hallDeclined, t.hallIllegal, t.offers, t.offersTaken);
    std::printf("ends: %ld quit, %ld busted, %ld out of turns; help %ld, hit list %ld; new players %ld, daily "
                "resets %ld\n",
                t.quits, t.busted, t.outOfTurns, t.helps, t.hitLists, t.newPlayers, t.dailyResets);
    std::printf("month's ends %ld (forced after %.1f s, nodes drained); longest call %.1f s; %ld long calls, %ld "
                "ended at their time limit, %ld went broke before it\n",
                t.monthEnds, drainedAt_ / 1000, t.longestCallMs / 1000, t.longCalls, t.timeLimits,
                t.limitedEndedEarly);
    // Every time-limited call ends at its limit, unless it went broke first
    // (a clean end too); at least one must reach the limit.
    if (opt_.longCalls && (t.timeLimits + t.limitedEndedEarly < (opt_.nodes + 1) / 2 || t.timeLimits == 0)) {
      Failure("only " + std::to_string(t.timeLimits) + " calls reached their time limit (" +
              std::to_string(t.limitedEndedEarly) + " went broke before it)");
    }
    std::printf("first month: TAVRO took in $%.0f, paid out $%.0f to %ld hall winners\n", firstMonth_.tavroIn,
                firstMonth_.tavroOut, firstMonth_.tavroResets);
    std::printf("second month: TAVRO took in $%.0f, paid out $%.0f to %ld hall winners\n", epoch_.tavroIn,
                epoch_.tavroOut, epoch_.tavroResets);
    std::printf("crashed %d, hung %d, failures %zu; elapsed %.1f s\n", crashed_.load(), hung_.load(),
                failures_.size(), elapsed);
  }

  Options opt_;
  Clock::time_point start_, deadline_, monthEndAt_;
  std::optional<testing_support::TempDir> scratch_;  // when no directory is given
  std::string dir_, data_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<PlayerModel> players_;
  int playerCount_ = 0;
  int idle_ = 0;
  bool draining_ = false;
  bool monthForced_ = false;
  double drainedAt_ = 0;
  double lastMonthBest_ = -1;
  std::string lastHallWinner_;
  Tally epoch_, firstMonth_, total_;
  std::vector<std::string> failures_;
  std::atomic<int> crashed_{0}, hung_{0};
};

}  // namespace
}  // namespace soak

int main() { return soak::Soak(soak::ReadOptions()).Run(); }
