// velko-crashtest: the door killed with SIGKILL, 1,000 times, at random
// moments of the month's end, of the SCORES.TXT write and of the drop
// file's write-back. After every kill each file must be its old version or
// its new one, whole; every so often (and after every kill that left a
// write half done) one more call must start and run to its goodbye and
// leave the files as a call without the crash would have.
//
// The windows are short, so half the kills fall at a random moment of a
// calibrated span around the write, and half a random moment after the
// door makes the write's staging directory (seen through inotify).
// Large files widen the windows: 50,000 players and a 3 MB DOOR.SYS.
//
// Settings (environment): CRASH_RUNS (1000), CRASH_JOBS (8), CRASH_SEED,
// CRASH_PLAYERS (50000), CRASH_DIR (a new directory under /tmp),
// CRASH_KEEP=1 keeps it, VELKO (the door).
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "soak/files.h"
#include "soak/pty_call.h"
#include "tests/support/temp_dir.h"

namespace soak {
namespace {

std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

enum Kind { MonthEnd, Scores, DropFile, KindCount };
const char* KindName[] = {"month's end", "SCORES.TXT", "drop-file write-back"};

// Where the kill lands, as the files tell afterwards.
enum Landing { Before, Inside, After, Completed, LandingCount };

const std::string Caller = "CRASH CALLER";
constexpr int StepMs = 30000;

// Every file of a run: its bytes before the call and what a call that is
// not killed leaves in it.
struct Template {
  std::string players, bank, winner, lastMonth, scores, config;
  std::string monthOld, monthNow, doorSys;
  std::string playersNew, bankNew, monthNew, lastMonthNew, scoresNew, scoresNewMonth;
};

Template MakeTemplate(int playerCount, const std::string& nodeDir) {
  Template t;
  std::string today = Today();
  std::vector<Player> all;
  all.reserve(static_cast<size_t>(playerCount) + 1);
  for (int i = 0; i < playerCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "CRASH %06d", i + 1);
    // Distinct banks above the caller's, in no order.
    double bank = 20000 + static_cast<double>((static_cast<int64_t>(i) * 7919) % playerCount) * 3;
    all.push_back({Padded(name, NameWidth), bank, "05-14-1995", 3});
  }
  // The caller already played today: his start-up rewrites the same bytes.
  Player caller{Padded(Caller, NameWidth), StartingMoney, today, 1};
  all.insert(all.begin() + playerCount / 2, caller);
  for (const Player& p : all) t.players += EncodePlayer(p);

  t.bank = EncodeBank(123456);
  t.winner = EncodeWinner("OLD WINNER", "03-02-1995");
  t.lastMonth = CrLf("  1.) SOMEBODY LAST MONTH       $99,999");
  t.scores = CrLf("the bulletin of an earlier call") + CrLf("");
  t.config = CrLf("Crash BBS") + CrLf("The Sysop") + CrLf(nodeDir + "/") + CrLf("2");
  t.monthNow = CrLf(today);
  t.monthOld = CrLf(today.substr(0, 2) == "01" ? "02-01-1990" : "01-01-1990");
  std::vector<std::string> extra;
  for (int i = 0; extra.size() < 30000; ++i) extra.push_back("EXTRA " + std::to_string(i) + std::string(94, 'x'));
  t.doorSys = DoorSys(Caller, 1, extra);

  std::vector<Player> richest = all;
  std::sort(richest.begin(), richest.end(), [](const Player& a, const Player& b) { return a.bank > b.bank; });
  richest.resize(std::min<size_t>(richest.size(), 20));
  t.scoresNew = Bulletin(richest);
  t.lastMonthNew = LastMonthLine(richest.front());
  t.playersNew = EncodePlayer(caller);
  t.bankNew = EncodeBank(StartingMoney);
  t.monthNew = CrLf(today);
  t.scoresNewMonth = Bulletin({caller});
  return t;
}

// The files of one run and what each may hold.
struct Expectation {
  std::string name;
  std::string old;
  std::optional<std::string> fresh;  // none: must stay as it was
  bool bulletin = false;             // compared as a bulletin
  bool dropFile = false;             // compared as a write-back
};

struct Stats {
  std::array<std::array<long, LandingCount>, KindCount> landings{};
  std::array<long, KindCount> kills{}, byEvent{}, recoveries{};
  long failures = 0;
};

class CrashTest {
 public:
  CrashTest() : start_(Clock::now()) {
    runs_ = std::max(1, std::atoi(Env("CRASH_RUNS", "1000").c_str()));
    jobs_ = std::clamp(std::atoi(Env("CRASH_JOBS", "8").c_str()), 1, 32);
    players_ = std::clamp(std::atoi(Env("CRASH_PLAYERS", "50000").c_str()), 30, 200000);
    seed_ = std::strtoull(Env("CRASH_SEED", std::to_string(std::random_device{}())).c_str(), nullptr, 10);
    velko_ = Env("VELKO", VELKO_BINARY);
    keep_ = Env("CRASH_KEEP", "0") == "1";
    dir_ = Env("CRASH_DIR", "");
  }

  int Run() {
    if (access(velko_.c_str(), X_OK) != 0) return Fatal("no door at " + velko_);
    if (dir_.empty()) {
      // Kept: what a failed run leaves is for reading; a run that passes
      // removes it itself.
      scratch_.emplace(testing_support::TempDir::Stay, "crash");
      scratch_->Keep();
      if (scratch_->Path().empty()) return Fatal("cannot make a directory under /tmp");
      dir_ = scratch_->Path();
    } else {
      RemoveTree(dir_);
      if (!MakeDirectory(dir_)) return Fatal("cannot make " + dir_);
    }
    std::printf("velko-crashtest: %d kills, %d at a time, %d players, seed %llu, in %s\n", runs_, jobs_, players_,
                static_cast<unsigned long long>(seed_), dir_.c_str());
    std::fflush(stdout);
    if (!Calibrate()) return 1;
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs_; ++w) workers.emplace_back([this, w] { Worker(w); });
    for (std::thread& t : workers) t.join();
    Report();
    bool passed = stats_.failures == 0;
    if (passed && !keep_) RemoveTree(dir_);
    std::printf("%s\n", passed ? "CRASHTEST PASSED" : "CRASHTEST FAILED");
    return passed ? 0 : 1;
  }

 private:
  int Fatal(const std::string& what) {
    std::fprintf(stderr, "velko-crashtest: %s\n", what.c_str());
    return 2;
  }

  // One worker's directories: the shared data and the node's drop file.
  struct Place {
    std::string data, node;
    Template files;
    int watch = -1;          // inotify
    ino_t doorSysInode = 0;  // the drop file as set up
  };

  bool MakePlace(int w, Place& place) {
    std::string root = dir_ + "/w" + std::to_string(w);
    place.data = root + "/data";
    place.node = root + "/node1";
    if (!MakeDirectory(root) || !MakeDirectory(place.data) || !MakeDirectory(place.node)) return false;
    place.files = MakeTemplate(players_, place.node);
    place.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (place.watch < 0) return false;
    uint32_t mask = IN_CREATE | IN_MOVED_TO;
    return inotify_add_watch(place.watch, place.data.c_str(), mask) >= 0 &&
           inotify_add_watch(place.watch, place.node.c_str(), mask) >= 0;
  }

  // Fresh files for a run of this kind.
  bool SetUp(Place& p, Kind kind) {
    for (const std::string& dir : {p.data, p.node}) {
      for (const std::string& name : ListDirectory(dir)) RemoveTree(dir + "/" + name);
    }
    const Template& t = p.files;
    bool ok = WriteFile(p.data + "/VELKO1.CFG", t.config) && WriteFile(p.data + "/PLAYERS.DAT", t.players) &&
              WriteFile(p.data + "/BANK.DAT", t.bank) && WriteFile(p.data + "/TAVROWIN.DAT", t.winner) &&
              WriteFile(p.data + "/LMNTHWIN.DAT", t.lastMonth) && WriteFile(p.data + "/SCORES.TXT", t.scores) &&
              WriteFile(p.data + "/NUMONTH.DAT", kind == MonthEnd ? t.monthOld : t.monthNow) &&
              WriteFile(p.node + "/DOOR.SYS", t.doorSys);
    p.doorSysInode = InodeOf(p.node + "/DOOR.SYS");
    DrainEvents(p.watch, nullptr);
    return ok;
  }

  // What each file may hold after a kill of this kind.
  std::vector<Expectation> AfterKill(const Place& p, Kind kind) {
    const Template& t = p.files;
    bool month = kind == MonthEnd;
    return {
        {"PLAYERS.DAT", t.players, month ? std::optional(t.playersNew) : std::nullopt},
        {"BANK.DAT", t.bank, month ? std::optional(t.bankNew) : std::nullopt},
        {"NUMONTH.DAT", month ? t.monthOld : t.monthNow, month ? std::optional(t.monthNew) : std::nullopt},
        {"LMNTHWIN.DAT", t.lastMonth, month ? std::optional(t.lastMonthNew) : std::nullopt},
        {"TAVROWIN.DAT", t.winner, std::nullopt},
        // A drop-file run has written the bulletin before the kill.
        {"SCORES.TXT", kind == DropFile ? t.scoresNew : t.scores,
         kind == Scores ? std::optional(t.scoresNew) : std::nullopt, kind != MonthEnd},
        {"DOOR.SYS", t.doorSys, kind == DropFile ? std::optional(t.doorSys) : std::nullopt, false, true},
    };
  }

  // What a whole call after the kill must leave.
  std::vector<Expectation> AfterRecovery(const Place& p, Kind kind) {
    const Template& t = p.files;
    bool month = kind == MonthEnd;
    return {
        {"PLAYERS.DAT", month ? t.playersNew : t.players, std::nullopt},
        {"BANK.DAT", month ? t.bankNew : t.bank, std::nullopt},
        {"NUMONTH.DAT", t.monthNow, std::nullopt},
        {"LMNTHWIN.DAT", month ? t.lastMonthNew : t.lastMonth, std::nullopt},
        {"TAVROWIN.DAT", t.winner, std::nullopt},
        {"SCORES.TXT", month ? t.scoresNewMonth : t.scoresNew, std::nullopt, true},
        {"DOOR.SYS", t.doorSys, t.doorSys, false, true},
    };
  }

  std::string PathOf(const Place& p, const std::string& name) {
    return (name == "DOOR.SYS" ? p.node : p.data) + "/" + name;
  }

  static ino_t InodeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  static bool IsTemp(const std::string& name) {
    auto ends = [&](const char* tail) {
      size_t n = std::strlen(tail);
      return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
    };
    return ends(".tmp") || ends(".NEW");
  }

  // Checks every file against what it may hold; returns the failures and
  // counts the files that hold their new version.
  std::vector<std::string> Check(const Place& p, const std::vector<Expectation>& expected, int& fresh,
                                 int& temps) {
    std::vector<std::string> faults;
    fresh = 0;
    for (const Expectation& e : expected) {
      std::string path = PathOf(p, e.name);
      auto bytes = ReadFile(path);
      if (!bytes) {
        faults.push_back(e.name + " is missing");
        continue;
      }
      if (e.dropFile) {
        // The write-back may hold the very bytes it read: a new file in
        // the name's place is what tells it.
        if (*bytes != e.old && !WriteBackFault(e.old, *bytes).empty()) {
          faults.push_back(e.name + " is neither the original nor its write-back: " + WriteBackFault(e.old, *bytes));
        } else if (e.fresh && InodeOf(path) != p.doorSysInode) {
          ++fresh;
        }
        continue;
      }
      auto same = [&](const std::string& want) { return e.bulletin ? SameBulletin(want, *bytes) : *bytes == want; };
      if (e.fresh && same(*e.fresh)) {
        ++fresh;
      } else if (!same(e.old)) {
        faults.push_back(e.name + " is neither its old nor its new version (" + std::to_string(bytes->size()) +
                         " bytes)");
      }
    }
    temps = 0;
    // A killed door leaves its node file, VELKO.N1, behind unlocked, where
    // no reader takes it for a call.
    std::set<std::string> real = {"PLAYERS.DAT", "BANK.DAT",   "NUMONTH.DAT", "LMNTHWIN.DAT",     "TAVROWIN.DAT",
                                  "SCORES.TXT",  "SCORES.ANS", "SCORES.HTM",  "velko-node1.sock", "VELKO1.CFG",
                                  "DOOR.SYS",    "VELKO.N1"};
    for (const std::string& dir : {p.data, p.node}) {
      for (const std::string& name : ListDirectory(dir)) {
        if (IsTemp(name)) {
          ++temps;
        } else if (!real.count(name)) {
          faults.push_back("a stray file " + name);
        }
      }
    }
    return faults;
  }

  // The events of the door's writes, with the moment they were seen.
  struct FileEvent {
    std::string name;
    bool created;  // else renamed into place
    Clock::time_point at;
  };

  static void DrainEvents(int fd, std::vector<FileEvent>* into) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      auto now = Clock::now();
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buffer + at);
        if (into != nullptr && e->len > 0) into->push_back({e->name, (e->mask & IN_CREATE) != 0, now});
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  // The staging directory of the kind's write, and the rename that ends
  // it.
  static bool Starts(Kind kind, const FileEvent& e) {
    if (!e.created) return false;
    const char* prefix = kind == MonthEnd ? "MONTHEND." : kind == Scores ? "SCORES.TXT." : "DOOR.SYS.";
    bool month = e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".NEW") == 0;
    return e.name.rfind(prefix, 0) == 0 && (kind == MonthEnd ? month : IsTemp(e.name));
  }
  static bool Ends(Kind kind, const FileEvent& e) {
    const char* name = kind == MonthEnd ? "PLAYERS.DAT" : kind == Scores ? "SCORES.TXT" : "DOOR.SYS";
    return !e.created && e.name == name;
  }

  // Plays the call up to the moment the kill's span is measured from.
  bool Lead(PtyCall& call, Kind kind, Clock::time_point& from, std::string& why) {
    from = call.StartTime();
    if (kind == MonthEnd) return true;
    auto step = [&](const Markers& m, const char* send, const char* what) {
      if (!call.Expect(m, StepMs)) {
        why = std::string(what) + ": " + call.Failure();
        return false;
      }
      if (send != nullptr) call.Send(send);
      return true;
    };
    if (!step({"ENTER"}, "\r", "the title") || !step({"VOLKASH! ", "ENTER"}, "\r", "the second title") ||
        !step({"Enter Amount to Gamble?", ") "}, "Q\r", "the amount prompt")) {
      return false;
    }
    from = Clock::now();
    if (kind == Scores) return true;
    if (!step({"MONGER(S)"}, " ", "the rankings") || !step({"SmAcK EnTeR!"}, " ", "last month's winner") ||
        !step({"See You Tomorrow!"}, nullptr, "the goodbye")) {
      return false;
    }
    from = Clock::now();
    return true;
  }

  // A whole call, to its goodbye and its end.
  bool Recover(const Place& p, std::string& why) {
    PtyCall call(velko_, {"VELKO1.CFG"}, p.data);
    Clock::time_point from;
    if (!Lead(call, DropFile, from, why)) return false;
    ExitStatus status = call.WaitExit(StepMs);
    if (!status.Clean()) why = "the call after the crash ended with " + status.Text();
    if (!call.Errors().empty()) why += " stderr: " + call.Errors();
    return status.Clean() && call.Errors().empty();
  }

  // Measures each kind's write once without a kill: when its staging
  // directory appears and when the last rename is done.
  bool Calibrate() {
    Place p;
    if (!MakePlace(99, p)) return Fatal("cannot set up the calibration") == 0;
    for (int kind = 0; kind < KindCount; ++kind) {
      std::vector<double> begins, ends;
      for (int run = 0; run < 3; ++run) {
        SetUp(p, static_cast<Kind>(kind));
        PtyCall call(velko_, {"VELKO1.CFG"}, p.data);
        Clock::time_point from;
        std::string why;
        if (!Lead(call, static_cast<Kind>(kind), from, why)) {
          std::fprintf(stderr, "calibration of the %s: %s\n", KindName[kind], why.c_str());
          return false;
        }
        std::vector<FileEvent> events;
        auto until = Clock::now() + std::chrono::milliseconds(5000);
        std::optional<double> begin, end;
        while (Clock::now() < until && !end) {
          call.Pump(1);
          DrainEvents(p.watch, &events);
          for (const FileEvent& e : events) {
            double ms = std::chrono::duration<double, std::milli>(e.at - from).count();
            if (!begin && Starts(static_cast<Kind>(kind), e)) begin = ms;
            if (begin && !end && Ends(static_cast<Kind>(kind), e)) end = ms;
          }
        }
        call.Kill();
        if (!begin || !end) {
          std::fprintf(stderr, "calibration of the %s: its write was not seen (staging directory %s, rename %s)\n",
                       KindName[kind], begin ? "seen" : "not seen", end ? "seen" : "not seen");
          return false;
        }
        begins.push_back(*begin);
        ends.push_back(*end);
      }
      std::sort(begins.begin(), begins.end());
      std::sort(ends.begin(), ends.end());
      window_[kind] = {begins[1], ends[1]};
      std::printf("  %s: the write runs from %.1f ms to %.1f ms after its moment\n", KindName[kind], begins[1],
                  ends[1]);
    }
    RemoveTree(dir_ + "/w99");
    close(p.watch);
    return true;
  }

  void Worker(int w) {
    Place p;
    if (!MakePlace(w, p)) {
      std::lock_guard<std::mutex> hold(lock_);
      ++stats_.failures;
      std::fprintf(stderr, "worker %d cannot set up its directories\n", w);
      return;
    }
    std::mt19937_64 rng(seed_ * 7919 + static_cast<uint64_t>(w));
    // A run whose door ended before its kill came is run again, so that
    // runs_ kills are really sent (within a bound).
    while (kills_ < runs_ && next_ < 2 * runs_) {
      int run = next_++;
      if (OneKill(p, static_cast<Kind>(run % KindCount), run, rng)) ++kills_;
    }
    close(p.watch);
  }

  // One run: the call up to its moment, the kill, the files, and now and
  // then the next call. True when the kill was sent.
  bool OneKill(Place& p, Kind kind, int run, std::mt19937_64& rng) {
    std::vector<std::string> faults;
    if (!SetUp(p, kind)) faults.push_back("cannot set up the files");
    PtyCall call(velko_, {"VELKO1.CFG"}, p.data);
    Clock::time_point from;
    std::string why;
    if (!Lead(call, kind, from, why)) faults.push_back("the call before the kill: " + why);
    bool byEvent = rng() % 2 == 0;
    bool completed = faults.empty() && KillDuringWrite(p, call, kind, from, byEvent, rng);
    call.Kill();
    if (completed && !call.Status().Clean()) faults.push_back("the door ended with " + call.Status().Text());

    int fresh = 0, temps = 0;
    for (std::string& f : Check(p, AfterKill(p, kind), fresh, temps)) faults.push_back("after the kill: " + f);
    int changing = kind == MonthEnd ? 4 : 1;  // the files this kind's write replaces
    Landing landing = completed          ? Completed
                      : temps > 0        ? Inside
                      : fresh == 0       ? Before
                      : fresh == changing ? After
                                         : Inside;
    // A start-up after every kill inside a write, and after every tenth.
    bool recover = faults.empty() && (landing == Inside || run % 10 == 0);
    if (recover) CheckNextCall(p, kind, faults);
    Record(p, kind, run, landing, byEvent, recover, faults);
    return !completed;
  }

  // Waits for the kill's moment (a random one of the span around the
  // write, or just after its staging directory appears) and kills the door
  // then. True when the door ended by itself first.
  bool KillDuringWrite(const Place& p, PtyCall& call, Kind kind, Clock::time_point from, bool byEvent,
                       std::mt19937_64& rng) {
    auto [begin, end] = Window(kind);
    double width = std::max(end - begin, 1.0);
    std::uniform_real_distribution<double> span(std::max(0.0, begin - 2 * width - 5), end + width + 5);
    std::uniform_real_distribution<double> afterStart(0, 1.5 * width);
    auto micros = [](double ms) { return std::chrono::microseconds(static_cast<int64_t>(ms * 1000)); };
    std::optional<Clock::time_point> killAt;
    if (!byEvent) killAt = from + micros(span(rng));
    std::vector<FileEvent> events;
    auto giveUp = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(end * 3 + 5000));
    for (;;) {
      call.Pump(0);
      DrainEvents(p.watch, &events);
      for (size_t i = 0; i < events.size() && !killAt; ++i) {
        if (Starts(kind, events[i])) killAt = events[i].at + micros(afterStart(rng));
      }
      if (!killAt && Clock::now() > giveUp) killAt = Clock::now();
      if (!call.Running()) break;
      if (killAt && Clock::now() >= *killAt) break;
      // The last millisecond is waited out busily.
      if (!killAt || *killAt - Clock::now() >= std::chrono::milliseconds(1)) {
        pollfd fd{p.watch, POLLIN, 0};
        poll(&fd, 1, 1);
      }
    }
    bool completed = !call.Running();
    call.Kill();
    Observe(kind, from, events);
    return completed;
  }

  // One more call to its goodbye; then the files are as a call without
  // the crash would have left them, and no month's-end directory is left.
  void CheckNextCall(const Place& p, Kind kind, std::vector<std::string>& faults) {
    std::string why;
    if (!Recover(p, why)) faults.push_back("the call after the kill: " + why);
    int fresh = 0, temps = 0;
    for (std::string& f : Check(p, AfterRecovery(p, kind), fresh, temps)) faults.push_back("after the next call: " + f);
    for (const std::string& name : ListDirectory(p.data)) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".NEW") {
        faults.push_back("after the next call: " + name + " is still there");
      }
    }
  }

  void Record(const Place& p, Kind kind, int run, Landing landing, bool byEvent, bool recovered,
              const std::vector<std::string>& faults) {
    std::lock_guard<std::mutex> hold(lock_);
    if (landing != Completed) ++stats_.kills[kind];
    if (byEvent) ++stats_.byEvent[kind];
    if (recovered) ++stats_.recoveries[kind];
    ++stats_.landings[kind][landing];
    if (!faults.empty()) {
      ++stats_.failures;
      if (stats_.failures <= 20) {
        std::fprintf(stderr, "FAILURE run %d (%s, %s):\n", run, KindName[kind], byEvent ? "after the event" : "timed");
        for (const std::string& f : faults) std::fprintf(stderr, "  %s\n", f.c_str());
        // The files stay for a look.
        std::string keep = dir_ + "/failed-" + std::to_string(run);
        std::string command = "cp -r '" + p.data + "' '" + keep + "-data' && cp -r '" + p.node + "' '" + keep + "-node'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "  (its files could not be kept)\n");
      }
    }
    int done = ++finished_;
    if (done % 100 == 0) {
      std::printf("  %d runs, %ld failures, %.0f s\n", done, stats_.failures, MsSince(start_) / 1000);
      std::fflush(stdout);
    }
  }

  // Where the write of a kind runs, relative to its moment: from the last
  // runs that saw it, since a loaded machine starts the door more slowly
  // than the calibration did.
  std::pair<double, double> Window(Kind kind) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::vector<std::pair<double, double>>& seen = seen_[kind];
    if (seen.size() < 5) return window_[kind];
    std::vector<double> begins, widths;
    for (size_t i = seen.size() > 30 ? seen.size() - 30 : 0; i < seen.size(); ++i) {
      begins.push_back(seen[i].first);
      widths.push_back(seen[i].second - seen[i].first);
    }
    std::nth_element(begins.begin(), begins.begin() + begins.size() / 2, begins.end());
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    double begin = begins[begins.size() / 2];
    return {begin, begin + widths[widths.size() / 2]};
  }

  void Observe(Kind kind, Clock::time_point from, const std::vector<FileEvent>& events) {
    std::optional<double> begin;
    for (const FileEvent& e : events) {
      double ms = std::chrono::duration<double, std::milli>(e.at - from).count();
      if (!begin && Starts(kind, e)) begin = ms;
      if (begin && Ends(kind, e)) {
        std::lock_guard<std::mutex> hold(lock_);
        seen_[kind].emplace_back(*begin, ms);
        return;
      }
    }
  }

  void Report() {
    std::printf("%-22s %6s %8s %7s %7s %7s %10s %10s\n", "kind", "kills", "by event", "before", "inside", "after",
                "completed", "next call");
    for (int k = 0; k < KindCount; ++k) {
      const auto& l = stats_.landings[k];
      std::printf("%-22s %6ld %8ld %7ld %7ld %7ld %10ld %10ld\n", KindName[k], stats_.kills[k], stats_.byEvent[k],
                  l[Before], l[Inside], l[After], l[Completed], stats_.recoveries[k]);
    }
    std::printf("failures %ld; elapsed %.1f s\n", stats_.failures, MsSince(start_) / 1000);
  }

  Clock::time_point start_;
  int runs_ = 1000, jobs_ = 8, players_ = 50000;
  uint64_t seed_ = 0;
  std::optional<testing_support::TempDir> scratch_;  // when no directory is given
  std::string velko_, dir_;
  bool keep_ = false;
  std::array<std::pair<double, double>, KindCount> window_{};
  std::array<std::vector<std::pair<double, double>>, KindCount> seen_;
  std::atomic<int> next_{0}, finished_{0}, kills_{0};
  std::mutex lock_;
  Stats stats_;
};

}  // namespace
}  // namespace soak

int main() { return soak::CrashTest().Run(); }
