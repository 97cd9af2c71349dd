#pragma once
// The league as the door and velko-admin use it: LEAGUE.CFG, this board's
// scores sent to the hub, the packets of the inbound tossed, the hub's
// standings sent back, and the standings for the league page. Everything
// goes through files: the board's own mailer carries the packets. Nothing
// here ever waits on the mailer: a busy flag is tried once, and what it
// kept back goes with the next send or toss.
//
// Failing: nothing in league/ throws (league/result.h). Every call that can
// fail, or refuse what it is given, returns an Outcome whose error is
// empty when it did what it was asked, else why not for the sysop; a call
// that gives something back returns a Result, its value beside the error.
// A failed FileStatus of the platform becomes the error where it is met.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "league/config.h"
#include "league/data.h"
#include "platform/storage/files.h"
#include "platform/time/clock.h"
#include "records/records.h"

namespace league {

// Lines for VELKO.LOG, for the sysop: what went wrong, always; and, when
// the sysop has the trace on, each decision of a toss or a send (a packet
// taken, another league's left alone, what was placed for whom and what a
// busy flag kept back).
struct Log {
  using Line = std::function<void(const std::string&)>;
  Line error;
  Line trace;  // none: the trace is off

  Log() = default;
  template <class Error>
    requires std::is_invocable_v<Error&, const std::string&> && (!std::is_same_v<std::remove_cvref_t<Error>, Log>)
  Log(Error error, Line trace = nullptr) : error(std::move(error)), trace(std::move(trace)) {}

  void operator()(const std::string& line) const {
    if (error) error(line);
  }
  void Trace(const std::string& line) const {
    if (trace) trace(line);
  }
  bool Tracing() const { return static_cast<bool>(trace); }
};
// Writes LEAGUE.ANS and LEAGUE.HTM for these standings (the bulletins'
// layer, above this one, draws them).
using BulletinWriter = std::function<Outcome(const Config&, const Standings&, platform::Clock&)>;

// The league's lock: a toss, a send and a change of LEAGUE.CFG hold it
// alone. It also keeps the sequence this board last wrote.
inline constexpr char LockFileName[] = "LEAGUE.LCK";
// How long a call waits for it at most; velko-admin waits longer.
constexpr int CallLockWaitMs = 50;
constexpr int AdminLockWaitMs = 10000;

// A packet's name ends so (or so and ".N", binkd's way of renaming a file
// whose name was taken); binkd's exec line matches it.
inline constexpr char PacketSuffix[] = ".vlp";
bool IsPacketName(std::string_view name);

// The spool packets wait in until the mailer has sent them (it removes
// each once sent, as its flow line asks): beside the inbound, where the
// mailer may write, as bad/ is.
std::string SpoolDirectory(const Config& config);
// The directory packets that could not be taken are moved to.
std::string BadDirectory(const Config& config);

// LEAGUE.CFG of the working directory. No file: no league, and nothing
// said. A file the league cannot use: the reason, and no league this time.
Result<Config> LoadMembership();

// This board's month as the league takes it.
struct BoardMonth {
  int month = 0;               // the month the players' records are of
  std::vector<Score> players;  // best first, at most MaxScoresPlayers
  double bank = 0;             // TAVRO's
  std::string lastWinner;      // LMNTHWIN.DAT's line
};
// The month a board's records are of, as the league counts months: the
// latest month up to today's that has the month of recordsDate (the date
// NUMONTH.DAT holds; a call that runs across a month's midnight still
// plays the old month, and NUMONTH.DAT's year may be an earlier one's).
// Today's month when recordsDate gives none.
int RecordsMonth(std::string_view recordsDate, std::string_view today);
// This board's month from what its records hold: the richest players (best
// first), TAVRO's bank, LMNTHWIN.DAT's line and NUMONTH.DAT's date.
BoardMonth BoardMonthOf(const std::vector<records::PlayerRecord>& richestFirst, double bank, std::string lastWinner,
                        std::string_view recordsDate, std::string_view today);

// The month's best of a board, as its packet holds them: names made text
// (control bytes "?") and cut, blank ones and those beyond the limit left out.
std::vector<Score> BestScores(const std::vector<Score>& richestFirst);

// A member writes its scores packet for the hub into the spool and names
// it in the hub's flow file (replacing one not sent yet), or leaves it
// waiting there when the mailer's flag is up; the hub writes its own entry
// in its month's table, which its next toss takes into the standings.
struct SendResult : Outcome {  // error: nothing was sent (the reason for VELKO.LOG)
  bool placed = false;   // member: named in the hub's flow file now
  bool waiting = false;  // member: kept back by the mailer's busy flag
  bool tossWanted = false;  // hub: its own entry is new, the standings are not
};
SendResult SendScores(const Config& config, const BoardMonth& month, platform::Clock& clock, const Log& log,
                      int lockWaitMs);

// Takes every packet of this league from the inbound: verified with the
// public key of the board it claims to be from, newer than the last taken,
// of a month still open; anything else of this league goes to bad/ beside
// the inbound, its reason in the log first. On the hub, then makes the
// standings anew where a table changed and sends them, one signed file
// for every member, to each member that lacks them; on a member, places
// its scores the mailer's flag kept back.
struct TossResult : Outcome {  // error: the toss could not run (LEAGUE.DAT damaged, say)
  int taken = 0;
  int refused = 0;
  int sent = 0;     // hub: members the standings were placed for now
  int waiting = 0;  // what a busy flag kept back: members (hub), packets (member)
  bool changed = false;  // the standings changed
  bool busy = false;     // another held the league's lock past the wait
};
// writeBulletins (when given) writes LEAGUE.ANS and LEAGUE.HTM whenever
// they are not those of the standings held.
TossResult Toss(const Config& config, platform::Clock& clock, const Log& log, int lockWaitMs,
                const BulletinWriter& writeBulletins = nullptr);

// What the league page shows, as LEAGUE.DAT holds it now: read from the
// start of the file only, without a lock (the file is only ever replaced
// whole).
Result<PageView> ReadPage(const Config& config);
// The same, kept for the next look of a call at its page: LEAGUE.DAT read
// again only when its name answers another file than the last time, or it
// changed (one look at the name, where a read is five calls and a parse).
class PageReader {
 public:
  Result<PageView> Read(const Config& config);

 private:
  std::optional<platform::FoundFile> seen_;
  Result<PageView> page_;
};

// The whole standings as LEAGUE.DAT holds them: nothing (and no error)
// when there are none yet.
Result<Standings> ReadStandings(const Config& config);

// What velko-admin league status shows.
struct MemberStatus {
  Address board;
  std::string name;
  std::optional<int64_t> lastTaken;  // seconds since 1970
  uint64_t lastSequence = 0;
  std::string lastWritten;
  std::string flag;  // its busy flag in the outbound, when one stands: whose
};
// A packet in the spool: named in a flow file and not sent yet, or kept
// back by a busy flag.
struct SpoolStatus {
  std::string name;
  bool waiting = false;  // not placed yet
  int64_t since = 0;     // when it was written, seconds since 1970
};
struct Status : Outcome {
  std::vector<MemberStatus> members;  // hub: every board; member: the hub
  std::vector<SpoolStatus> spool;
  std::vector<std::string> bad;       // the names in bad/
  std::optional<Standings> standings; // as LEAGUE.DAT holds them
  uint64_t standingsSequence = 0;
  int64_t standingsTaken = 0;
  int membersBehind = 0;  // hub: members the newest standings are not placed for
};
Status ReadStatus(const Config& config);

// The sequence's time: a sequence is at least its writer's clock in
// milliseconds.
int64_t SequenceSeconds(uint64_t sequence);

// LEAGUE.CFG written new (mode 600), never over one that is there.
Outcome CreateConfig(const Config& config);
// LEAGUE.CFG changed under the league's lock: the hub's member list, as
// change makes it (or refuses to). The file is replaced whole, so a toss
// reads the old list or the new one.
Outcome ChangeMembers(const std::function<Outcome(Config&)>& change);

}  // namespace league
