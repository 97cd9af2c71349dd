#pragma once
// The league as the door and velko-admin use it: LEAGUE.CFG, this board's
// scores sent to the hub, the packets of the inbound tossed into
// LEAGUE.DAT, the hub's standings sent back, and the standings for the
// league page. Everything goes through files: the board's own mailer
// carries the packets.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "league/config.h"
#include "league/data.h"
#include "platform/time/clock.h"

namespace league {

// A line for VELKO.LOG: what went wrong, for the sysop.
using Log = std::function<void(const std::string&)>;

// The door's spool: packets wait here until the mailer has sent them (it
// removes each once sent, as its flow line asks).
inline constexpr char SpoolDirectory[] = "LEAGUE.OUT";
// A packet's name ends so; binkd's exec line matches it.
inline constexpr char PacketSuffix[] = ".vlp";

// LEAGUE.CFG of the working directory. No file: no league, and nothing
// said. A file the league cannot use: the reason, and no league this time.
struct Membership {
  std::optional<Config> config;
  std::string error;  // empty when there is no file or it is good
};
Membership LoadMembership();

// This board's month as the league takes it.
struct BoardMonth {
  std::vector<Score> players;  // best first, at most MaxScoresPlayers
  double bank = 0;             // TAVRO's
  std::string lastWinner;      // LMNTHWIN.DAT's line
};
// The month's best of a board, as its packet holds them: names made text
// (control bytes "?") and cut, blank ones and those beyond the limit left out.
std::vector<Score> BestScores(const std::vector<Score>& richestFirst);

// A member writes its score packet for the hub into the spool (replacing
// one not sent yet) and names it in the hub's flow file; the hub takes its
// own scores straight into LEAGUE.DAT. What went wrong, or an empty text.
std::string SendScores(const Config& config, const BoardMonth& month, platform::Clock& clock);

// Takes every packet of this league from the inbound: verified against
// the key of the board it claims to be from, newer than the last taken,
// of a month still open; anything else of this league goes to bad/ beside
// the inbound, with a line in the log. On the hub, then sends the
// standings to every member when they changed.
struct TossResult {
  int taken = 0;
  int refused = 0;
  int sent = 0;     // standings packets written (hub)
  bool changed = false;
  std::string error;  // the toss could not run (LEAGUE.DAT damaged, say)
};
TossResult Toss(const Config& config, platform::Clock& clock, const Log& log);

// The standings as LEAGUE.DAT holds them now, for the league page: read
// from the start of the file only.
struct Shown {
  std::optional<Standings> standings;
  std::string error;
};
Shown ReadStandings(const Config& config);

// What velko-admin league status shows.
struct MemberStatus {
  Address board;
  std::string name;
  std::optional<int64_t> lastTaken;  // seconds since 1970
  uint64_t lastSequence = 0;
  std::string lastWritten;
};
struct Status {
  std::vector<MemberStatus> members;  // hub: every member; member: the hub
  std::vector<std::string> bad;       // the names in bad/
  std::string error;
};
Status ReadStatus(const Config& config);

// A new random key for a board.
std::string NewKey();

// The directory packets that could not be taken are moved to.
std::string BadDirectory(const Config& config);

}  // namespace league
