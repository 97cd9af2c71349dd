#include "league/league.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "league/internal/table.h"
#include "platform/compat.h"
#include "platform/storage/files.h"
#include "platform/storage/lock_file.h"
#include "platform/storage/mail_files.h"
#include "platform/storage/secret_file.h"
#include "platform/storage/spool_directory.h"
#include "platform/storage/staging.h"
#include "text/text.h"

namespace league {

namespace {

// LEAGUE.CFG is a few lines; anything much larger is no such file.
constexpr size_t MaxConfigBytes = 256 * 1024;
// LEAGUE.DAT at its largest: the page, the standings, a winner a month for
// many years and a line a member.
constexpr size_t MaxDataBytes = 1024 * 1024;
// Refused files of one name kept in bad/ at most.
constexpr int MaxRefusedCopies = 1000;
// The spool's and the flow files' name of the hub's newest standings,
// the one file every member's own name is a link to.
constexpr char StandingsFilePrefix[] = ".standings-";

std::string Tag(const Config& config) { return LeagueTag(config.league); }

std::string ScoresName(const Config& config, int month) {
  return "scores-" + Tag(config) + "-" + EntryName(config.self) + "-" + MonthText(month) + PacketSuffix;
}
// Kept back by a busy flag: the same name behind a dot, which no flow
// line names.
std::string WaitingName(const std::string& name) { return "." + name; }
std::string StandingsName(const Config& config, const Address& member) {
  return "standings-" + Tag(config) + "-" + EntryName(member) + PacketSuffix;
}
std::string StandingsMaster(const Config& config) { return StandingsFilePrefix + Tag(config) + PacketSuffix; }

std::string PlayersText(size_t count) { return std::to_string(count) + (count == 1 ? " player" : " players"); }

int CurrentMonth(platform::Clock& clock) { return MonthOfDate(clock.Today()).value_or(0); }

std::string Beside(const std::string& inbound, const std::string& name) {
  std::string dir = inbound;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return name;
  return dir.substr(0, slash + 1) + name;
}

// ------------------------------------------------------------------
// The league's lock, and the sequence it keeps.

struct Locked {
  platform::LockFile file;
  std::string error;  // why it is not held
  bool busy = false;
};

void TakeLock(Locked& lock, int waitMs) {
  platform::FileStatus taken = lock.file.Take(platform::ResolvePath(LockFileName), std::chrono::milliseconds(waitMs));
  if (taken) return;
  lock.busy = taken.Busy();
  lock.error = taken.file + ": " + taken.Reason() +
               (lock.busy ? " (a toss or a send of the league runs)" : "");
}

uint64_t LastSequence(const platform::LockFile& lock) {
  std::string contents = lock.Contents();
  contents = contents.substr(0, contents.find('\n'));
  return ParseCount(text::Trim(contents)).value_or(0);
}

uint64_t TakeSequence(const platform::LockFile& lock, platform::Clock& clock) {
  uint64_t sequence = NextSequence(LastSequence(lock), clock.UnixTime());
  lock.Replace(std::to_string(sequence) + "\n");
  return sequence;
}

// ------------------------------------------------------------------
// LEAGUE.DAT.

Result<DataRead> LoadData() {
  std::optional<std::string> bytes;
  platform::FileStatus read = platform::ReadPlainFile(platform::ResolvePath(DataFile), MaxDataBytes, bytes);
  if (!read) return Result<DataRead>::Refused(read.Reason());
  if (!bytes) return DecodeData("");
  if (bytes->size() > MaxDataBytes) return Result<DataRead>::Refused("is larger than a LEAGUE.DAT can be");
  return DecodeData(*bytes);
}

// Replaced whole, as the game's own files are.
Outcome SaveData(const LeagueData& data, const Config& config) {
  platform::FileStatus written =
      platform::WriteFileAtomic(DataFile, EncodeData(data, config.self), platform::Replacing::TheName);
  if (!written) return {written.file + ": " + written.Reason()};
  return {};
}

// LEAGUE.ANS and LEAGUE.HTM, when they are not those of the standings held.
void WriteBulletinsIfStale(const Config& config, LeagueData& data, platform::Clock& clock, const Log& log,
                           const BulletinWriter& write) {
  if (!write || !data.standings || data.bulletinsRevision == data.revision) return;
  Outcome written = write(config, *data.standings, clock);
  if (!written.Failed()) {
    data.bulletinsRevision = data.revision;
  } else {
    log(written.error + "; written again at the next toss");
  }
}

// What killed runs left of the league's files in the door's directory:
// the staging directories of LEAGUE.DAT, LEAGUE.ANS and LEAGUE.HTM.
void RemoveLeftovers() {
  platform::RemoveLeftovers(
      [](std::string_view name) { return name.starts_with("LEAGUE.") && platform::IsTemporaryName(name); });
}

// ------------------------------------------------------------------
// Placing packets in the outbound, each under its node's busy flag.

class Placer {
 public:
  Placer(const Config& config, const Log& log) : config_(config), log_(log) {}

  platform::FileStatus Open() {
    opened_ = spool_.Open(SpoolDirectory(config_));
    if (opened_) spool_.RemoveLeftovers();
    return opened_;
  }
  platform::SpoolDirectory& Spool() { return spool_; }

  // Flags a crash left on the outbounds of these nodes, which would keep
  // the mailer (and the league) from them until a person came, removed.
  void RemoveStaleFlags(const std::vector<Address>& nodes) {
    std::map<std::string, std::vector<std::string>> byDirectory;
    for (const Address& node : nodes) {
      OutboundPlace place = OutboundOf(config_.outbound, config_.self.zone, node);
      byDirectory[place.directory].push_back(place.base);
    }
    for (const auto& [dir, bases] : byDirectory) {
      for (const platform::StaleFlag& f : platform::RemoveStaleBusyFlags(dir, bases)) log_(f.path + ": " + f.reason + "; removed");
    }
  }

  enum class Outcome { Placed, Busy, Failed };

  // Under the busy flag of to: put (which renames or links the packet to
  // name in the spool) and name's flow line.
  Outcome Place(const Address& to, const std::string& name, const std::function<platform::FileStatus()>& put) {
    OutboundPlace place = OutboundOf(config_.outbound, config_.self.zone, to);
    if (!made_.contains(place.directory)) {
      platform::FileStatus dir = platform::MakeSharedDirectory(place.directory);
      if (!dir) {
        log_(dir.file + ": " + dir.Reason());
        return Outcome::Failed;
      }
      made_.insert(place.directory);
    }
    const std::string busy = platform::JoinPath(place.directory, place.base + ".bsy");
    platform::BusyFlag flag = flags_.Take(busy);
    if (!flag.made) {
      log_(flag.made.file + ": " + flag.made.Reason());
      return Outcome::Failed;
    }
    if (!flag.taken) {
      if (log_.Tracing()) log_.Trace(busy + ": the mailer's busy flag is up; " + name + " waits for the next send or toss");
      return Outcome::Busy;
    }
    if (!flag.staleReason.empty()) log_(busy + ": " + flag.staleReason + "; taken over");
    platform::FileStatus done = put();
    // "^" and the path: the mailer removes the packet once it is sent.
    const std::string line = platform::Concat({"^", spool_.PathOf(name)});
    if (done) done = platform::AddFlowLine(platform::JoinPath(place.directory, place.base + ".flo"), line);
    flags_.Release(busy);
    if (done) {
      if (log_.Tracing()) {
        log_.Trace(name + ": placed for " + AddressText(to) + " in " + platform::JoinPath(place.directory, place.base + ".flo"));
      }
      return Outcome::Placed;
    }
    log_(done.file + ": " + done.Reason());
    return Outcome::Failed;
  }

 private:
  const Config& config_;
  const Log& log_;
  platform::BusyFlags flags_;
  platform::SpoolDirectory spool_;
  platform::FileStatus opened_;
  std::set<std::string> made_;
};

// A member's scores the mailer's flag kept back, placed now where it can
// be. How many still wait.
int PlaceWaitingScores(const Config& config, Placer& placer) {
  int waiting = 0;
  for (const std::string& name : placer.Spool().Names()) {
    const std::string prefix = ".scores-" + Tag(config) + "-" + EntryName(config.self) + "-";
    if (name.substr(0, prefix.size()) != prefix || !IsPacketName(name)) continue;
    const std::string final = name.substr(1);
    Placer::Outcome done =
        placer.Place(config.hub, final, [&] { return placer.Spool().Rename(name, final); });
    if (done == Placer::Outcome::Busy) ++waiting;
  }
  return waiting;
}

// ------------------------------------------------------------------
// The inbound.

// One inbound file of this league, read and checked as far as it can be
// without the tables.
struct Arrival {
  std::string name;
  std::optional<Packet> packet;
  std::string refusal;
};

// The public key a packet claiming to come from its sender is checked
// with, or why it cannot come from there.
Result<PublicKey> SendersKey(const Config& config, const Envelope& e) {
  using Key = Result<PublicKey>;
  if (config.IsHub()) {
    if (e.kind != PacketKind::Scores) return Key::Refused("is a standings packet; the hub takes scores");
    if (!(e.to == config.self)) {
      return Key::Refused("is addressed to " + AddressText(e.to) + ", not to this board (" + AddressText(config.self) + ")");
    }
    const Member* m = config.FindMember(e.from);
    if (m == nullptr) return Key::Refused("is from " + AddressText(e.from) + ", which is no member of the league");
    return Key::Of(m->key);
  }
  if (e.kind != PacketKind::Standings) return Key::Refused("is a scores packet; members take the hub's standings");
  if (!(e.from == config.hub)) {
    return Key::Refused("is from " + AddressText(e.from) + ", not from the hub (" + AddressText(config.hub) + ")");
  }
  return Key::Of(config.hubKey);
}

// Reads one entry of the inbound; nothing when it is none of this league's.
std::optional<Arrival> ReadArrival(const Config& config, const platform::DirectoryEntry& entry, const Log& log) {
  if (!IsPacketName(entry.name)) return std::nullopt;
  const std::string path = platform::JoinPath(config.inbound, entry.name);
  if (entry.kind != platform::DirectoryEntry::Kind::Plain) {
    return Arrival{entry.name, std::nullopt,
                   entry.kind == platform::DirectoryEntry::Kind::Link ? "is a symbolic link" : "is not a plain file"};
  }
  std::string bytes;
  platform::FileStatus read = platform::ReadPlainFileHere(path, MaxPacketBytes, bytes);
  if (!read) return Arrival{entry.name, std::nullopt, read.Reason()};
  if (bytes.size() > MaxPacketBytes) {
    return Arrival{entry.name, std::nullopt, "is larger than " + std::to_string(MaxPacketBytes) + " bytes"};
  }
  Result<Envelope> envelope = PeekPacket(bytes);
  if (!envelope.value) return Arrival{entry.name, std::nullopt, envelope.error};
  // Another league's packet (a board may play in several) is left for it.
  if (envelope.value->league != config.league) {
    if (log.Tracing()) log.Trace(path + ": a packet of another league (" + envelope.value->league + "), left for it");
    return std::nullopt;
  }
  Result<PublicKey> key = SendersKey(config, *envelope.value);
  if (!key.value) return Arrival{entry.name, std::nullopt, key.error};
  Result<Packet> decoded = DecodePacket(bytes, *key.value);
  if (!decoded.value) return Arrival{entry.name, std::nullopt, decoded.error};
  return Arrival{entry.name, std::move(decoded.value), ""};
}

// The reason goes to the log before the file leaves the inbound, so that
// a kill never leaves a refused file without one.
void RefuseArrival(const Config& config, const Arrival& a, const Log& log) {
  const std::string bad = BadDirectory(config);
  const std::string path = platform::JoinPath(config.inbound, a.name);
  platform::FileStatus made = platform::MakeDirectory(bad);
  if (!made) {
    log(path + ": " + a.refusal + "; left in place: " + made.file + ": " + made.Reason());
    return;
  }
  platform::RefusedPlace room = platform::PlaceForRefused(config.inbound, a.name, bad, MaxRefusedCopies);
  if (room.kind != platform::RefusedPlace::Kind::Free) {
    log(path + ": " + a.refusal + "; removed: " +
        (room.kind == platform::RefusedPlace::Kind::Duplicate
             ? "the same file is in " + platform::JoinPath(bad, room.name) + " already"
             : bad + " holds " + std::to_string(MaxRefusedCopies) + " refused files of this name"));
    platform::FileStatus gone = platform::RemoveName(path);
    if (!gone) log(gone.file + ": " + gone.Reason());
    return;
  }
  log(path + ": " + a.refusal + "; moved to " + platform::JoinPath(bad, room.name));
  platform::FileStatus moved = platform::MoveIntoAs(config.inbound, a.name, bad, room.name);
  if (!moved) log(path + ": left in place: " + moved.file + ": " + moved.Reason());
}

std::vector<Arrival> ReadInbound(const Config& config, const Log& log) {
  std::vector<Arrival> arrivals;
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(config.inbound)) {
    if (auto a = ReadArrival(config, entry, log)) arrivals.push_back(std::move(*a));
  }
  // Several packets of one board are taken oldest first.
  std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) {
    if (!a.packet || !b.packet) return !a.packet && b.packet;
    if (!(a.packet->from == b.packet->from)) return a.packet->from < b.packet->from;
    if (a.packet->month != b.packet->month) return a.packet->month < b.packet->month;
    return a.packet->sequence < b.packet->sequence;
  });
  return arrivals;
}

// ------------------------------------------------------------------
// The hub's standings.

const Winner* WinnerOf(const LeagueData& data, int month) {
  for (const Winner& w : data.winners) {
    if (w.month == month) return &w;
  }
  return nullptr;
}

void SetWinner(LeagueData& data, const Winner& winner) {
  auto at = std::lower_bound(data.winners.begin(), data.winners.end(), winner.month,
                             [](const Winner& w, int m) { return w.month < m; });
  if (at != data.winners.end() && at->month == winner.month) {
    *at = winner;
  } else {
    data.winners.insert(at, winner);
  }
}

// Every open month's table as it stands: each closed month's winner, and
// the current month's standings, made anew where a table changed (or
// everything, when the member list or the month did). Months no longer
// open go (their winners stay). Whether the standings changed.
bool Recompute(const Config& config, LeagueData& data, const std::set<int>& changed, platform::Clock& clock,
               const Log& log) {
  const int current = CurrentMonth(clock);
  const std::string members = MembersStamp(config);
  const bool all = data.membersSeen != members || data.league != config.league || !data.standings ||
                   data.standings->month != current;
  for (int month : TableMonths()) {
    if (!MonthOpen(month, current)) {
      RemoveTableMonth(month);
      continue;
    }
    if (month >= current || !(all || changed.contains(month))) continue;
    Ranking ranked = RankedTable(month, config, log);
    if (!ranked.Empty()) SetWinner(data, {month, ranked.At(0)});
  }
  const Winner* last = WinnerOf(data, current - 1);
  std::optional<Winner> lastWinner = last ? std::optional<Winner>(*last) : std::nullopt;
  data.league = config.league;
  data.membersSeen = members;
  if (!all && !changed.contains(current) && data.standings->lastWinner == lastWinner) return false;
  Standings s = StandingsOf(current, RankedTable(current, config, log), config, lastWinner);
  if (data.standings && *data.standings == s) return false;
  data.standings = std::move(s);
  ++data.revision;
  return true;
}

// The newest standings, signed once: the one file every member gets.
platform::FileStatus WriteStandingsFile(const Config& config, const LeagueData& data, Placer& placer,
                                        platform::Clock& clock) {
  Packet p;
  p.kind = PacketKind::Standings;
  p.league = config.league;
  p.from = config.self;
  p.month = data.standings->month;
  p.sequence = data.standingsSequence;
  p.written = platform::DateTimeText(clock);
  p.standings = *data.standings;
  return placer.Spool().Write(StandingsMaster(config), EncodePacket(p, config.secret));
}

// Each member that lacks the newest standings gets them: a name of its
// own for the one file, in its flow file. How many still lack them.
int PlaceStandings(const Config& config, LeagueData& data, Placer& placer, platform::Clock& clock, int& sent,
                   const Log& log) {
  if (!data.standings || data.standingsSequence == 0) return 0;
  const std::string master = StandingsMaster(config);
  bool haveMaster = placer.Spool().IdOf(master).has_value();
  int waiting = 0;
  for (const Member& m : config.members) {
    if (PlacedFor(data, m.address) >= data.standingsSequence) continue;
    if (!haveMaster) {
      platform::FileStatus written = WriteStandingsFile(config, data, placer, clock);
      if (!written) {
        log(written.file + ": " + written.Reason());
        return static_cast<int>(config.members.size());
      }
      haveMaster = true;
    }
    const std::string name = StandingsName(config, m.address);
    Placer::Outcome done = placer.Place(m.address, name, [&] { return placer.Spool().Link(master, name); });
    if (done == Placer::Outcome::Placed) {
      SetPlaced(data, m.address, data.standingsSequence);
      ++sent;
    } else {
      ++waiting;
    }
  }
  // Members that left keep no line.
  std::erase_if(data.placed, [&](const Placed& p) { return config.FindMember(p.member) == nullptr; });
  return waiting;
}

// A LEAGUE.DAT of the first version: its tables go into LEAGUE.MON, its
// sequence into the lock; the standings go to every member again, signed
// anew.
Outcome TakeInFirstVersion(const Config& config, DataRead& read, const platform::LockFile& lock) {
  for (const MonthTable& t : read.firstVersionTables) {
    for (const Entry& e : t.entries) {
      platform::FileStatus written = WriteTableEntry(t.month, e, false);
      if (!written) return {written.file + ": " + written.Reason()};
    }
    MarkTableChanged(t.month);
  }
  SyncTables();
  if (read.firstVersionSequence > LastSequence(lock)) lock.Replace(std::to_string(read.firstVersionSequence) + "\n");
  // The hub signs its standings anew for every member.
  if (config.IsHub()) read.data.standingsSequence = 0;
  read.data.bulletinsRevision = 0;
  return {};
}

}  // namespace

bool IsPacketName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string_view suffix = PacketSuffix;
  if (lower.size() > suffix.size() && lower.ends_with(suffix)) return true;
  // binkd's postfix renaming: "name.vlp.1".
  size_t dot = lower.rfind('.');
  if (dot == std::string::npos || dot + 1 == lower.size() || lower.size() - dot > 4) return false;
  if (!std::all_of(lower.begin() + static_cast<ptrdiff_t>(dot) + 1, lower.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::string_view stem = std::string_view(lower).substr(0, dot);
  return stem.size() > suffix.size() && stem.ends_with(suffix);
}

std::string SpoolDirectory(const Config& config) { return Beside(config.inbound, "league.out"); }
std::string BadDirectory(const Config& config) { return Beside(config.inbound, "bad"); }

Result<Config> LoadMembership() {
  using Membership = Result<Config>;
  auto path = platform::FindFile(ConfigFile);
  if (!path) return {};
  std::optional<std::string> contents;
  unsigned mode = 0;
  platform::FileStatus read = platform::ReadSecretFile(*path, MaxConfigBytes, contents, mode);
  if (!read) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    return Membership::Refused(*path + ": " + read.Reason() +
                               (mode != 0 ? std::string(" (mode ") + octal + "); chmod 600 it" : "") +
                               "; the league is off");
  }
  if (!contents) return {};
  if (contents->size() > MaxConfigBytes) return Membership::Refused(*path + ": is too large for LEAGUE.CFG; the league is off");
  Membership parsed = ParseConfig(*contents);
  if (!parsed.value) return Membership::Refused(*path + ": " + parsed.error + "; the league is off");
  return parsed;
}

int RecordsMonth(std::string_view recordsDate, std::string_view today) {
  const int month = MonthOfDate(today).value_or(0);
  if (recordsDate.size() < 2) return month;
  for (int back = 0; back < 12 && month - back > 0; ++back) {
    if (MonthText(month - back).substr(5) == recordsDate.substr(0, 2)) return month - back;
  }
  return month;
}

BoardMonth BoardMonthOf(const std::vector<records::PlayerRecord>& richestFirst, double bank, std::string lastWinner,
                        std::string_view recordsDate, std::string_view today) {
  BoardMonth month;
  month.month = RecordsMonth(recordsDate, today);
  for (const records::PlayerRecord& p : richestFirst) {
    if (month.players.size() == MaxScoresPlayers) break;
    month.players.push_back({p.Name, p.Bank, p.LastPlayed});
  }
  month.bank = bank;
  month.lastWinner = std::move(lastWinner);
  return month;
}

std::vector<Score> BestScores(const std::vector<Score>& richestFirst) {
  std::vector<Score> best;
  for (const Score& s : richestFirst) {
    if (best.size() == MaxScoresPlayers) break;
    std::string name = text::TrimRight(text::ShownText(s.name).substr(0, MaxPlayerNameBytes));
    auto money = ParseMoney(MoneyText(s.money));
    if (!IsFieldText(name, MaxPlayerNameBytes) || !money) continue;
    best.push_back({name, *money, IsDate(s.lastPlayed) ? s.lastPlayed : "00-00-0000"});
  }
  return best;
}

SendResult SendScores(const Config& config, const BoardMonth& month, platform::Clock& clock, const Log& log,
                      int lockWaitMs) {
  SendResult result;
  std::string lastWinner = text::Trim(text::ShownText(month.lastWinner)).substr(0, MaxWinnerBytes);
  if (!IsFieldText(lastWinner, MaxWinnerBytes)) lastWinner.clear();
  const std::vector<Score> players = BestScores(month.players);
  const double bank = ParseMoney(MoneyText(month.bank)).value_or(0);
  const int scoresMonth = month.month != 0 ? month.month : CurrentMonth(clock);
  if (config.IsHub()) {
    // Its own entry alone: the next toss (run for it) makes the standings.
    const uint64_t sequence = NextSequence(0, clock.UnixTime());
    Entry own{config.self, sequence, platform::DateTimeText(clock), clock.UnixTime(), bank, lastWinner, players};
    platform::FileStatus written = WriteTableEntry(scoresMonth, own, false);
    if (!written) {
      result.error = written.file + ": " + written.Reason();
    } else {
      MarkTableChanged(scoresMonth);
      result.tossWanted = true;
      log.Trace("this board's scores of " + MonthText(scoresMonth) + " (" + PlayersText(players.size()) +
                ") in its own table; a toss makes the standings of them");
    }
    return result;
  }
  Locked lock;
  TakeLock(lock, lockWaitMs);
  if (!lock.file.Held()) {
    result.error = lock.error + "; this board's scores go with the next send";
    return result;
  }
  Placer placer(config, log);
  platform::FileStatus opened = placer.Open();
  if (!opened) {
    result.error = opened.file + ": " + opened.Reason();
    return result;
  }
  Packet p;
  p.kind = PacketKind::Scores;
  p.league = config.league;
  p.from = config.self;
  p.to = config.hub;
  p.month = scoresMonth;
  p.sequence = TakeSequence(lock.file, clock);
  p.written = platform::DateTimeText(clock);
  p.bank = bank;
  p.lastWinner = lastWinner;
  p.players = players;
  const std::string name = ScoresName(config, scoresMonth);
  platform::FileStatus written = placer.Spool().Write(WaitingName(name), EncodePacket(p, config.secret));
  if (!written) {
    result.error = written.file + ": " + written.Reason();
    return result;
  }
  log.Trace(name + ": this board's scores of " + MonthText(scoresMonth) + " (" + PlayersText(players.size()) +
            "), sequence " + std::to_string(p.sequence) + ", for the hub " + AddressText(config.hub));
  int waiting = PlaceWaitingScores(config, placer);
  result.waiting = waiting > 0;
  result.placed = !placer.Spool().IdOf(WaitingName(name)).has_value();
  return result;
}

TossResult Toss(const Config& config, platform::Clock& clock, const Log& log, int lockWaitMs,
                const BulletinWriter& writeBulletins) {
  TossResult result;
  Locked lock;
  TakeLock(lock, lockWaitMs);
  if (!lock.file.Held()) {
    result.busy = lock.busy;
    result.error = lock.error;
    return result;
  }
  RemoveLeftovers();
  Result<DataRead> read = LoadData();
  if (!read.value) {
    result.error = std::string(DataFile) + ": " + read.error + "; nothing is tossed until it is mended";
    return result;
  }
  if (!read.value->firstVersionTables.empty() || read.value->firstVersionSequence != 0) {
    Outcome taken = TakeInFirstVersion(config, *read.value, lock.file);
    if (taken.Failed()) {
      result.error = taken.error + "; LEAGUE.DAT of the first version is taken in at the next toss";
      return result;
    }
    ++read.value->data.revision;
  }
  LeagueData data = std::move(read.value->data);
  if (data.league.empty()) data.league = config.league;  // a league begun with nothing
  const LeagueData before = data;
  const int current = CurrentMonth(clock);
  const int64_t now = clock.UnixTime();
  Placer placer(config, log);
  platform::FileStatus opened = placer.Open();
  if (!opened) log(opened.file + ": " + opened.Reason() + "; nothing is sent until it can be");

  // The marks of tables changed since (the hub's own calls) are taken
  // before anything is read, so that a change after this marks again.
  std::set<int> changed;
  if (config.IsHub()) {
    for (int month : TakeTableMarks()) changed.insert(month);
  }
  // The inbound read under the lock: a mailer starts a toss for each
  // file it receives, and each must see what the one before it left.
  std::vector<Arrival> arrivals = ReadInbound(config, log);
  std::vector<std::string> taken;
  std::map<std::pair<Address, int>, uint64_t> newest;  // what this toss took, by board and month
  for (Arrival& a : arrivals) {
    if (a.packet && config.IsHub()) {
      const Packet& p = *a.packet;
      auto key = std::make_pair(p.from, p.month);
      uint64_t last = 0;
      if (auto it = newest.find(key); it != newest.end()) {
        last = it->second;
      } else if (Result<Entry> e = ReadTableEntry(p.month, p.from); e.value) {
        last = e.value->sequence;
      }
      if (!MonthOpen(p.month, current)) {
        a.refusal = "is of " + MonthText(p.month) + ", a month the league no longer (or not yet) takes";
      } else if (p.sequence <= last) {
        a.refusal = "has sequence " + std::to_string(p.sequence) + ", not newer than " + std::to_string(last) +
                    ", the last taken from " + AddressText(p.from) + " for " + MonthText(p.month) + " (replayed or old)";
      } else if (platform::FileStatus w = WriteTableEntry(p.month, {p.from, p.sequence, p.written, now, p.bank, p.lastWinner, p.players}, true); !w) {
        // Left in the inbound for the next toss.
        log(w.file + ": " + w.Reason() + "; " + platform::JoinPath(config.inbound, a.name) + " waits for the next toss");
        continue;
      } else {
        newest[key] = p.sequence;
        changed.insert(p.month);
      }
    } else if (a.packet) {
      a.refusal = TakeStandings(data, *a.packet, now, current).error;
    }
    if (!a.refusal.empty()) {
      RefuseArrival(config, a, log);
      ++result.refused;
      continue;
    }
    if (log.Tracing()) {
      log.Trace(platform::JoinPath(config.inbound, a.name) + ": taken: " +
                (a.packet->kind == PacketKind::Scores ? "the scores" : "the standings") + " of " +
                AddressText(a.packet->from) + " for " + MonthText(a.packet->month) + ", sequence " +
                std::to_string(a.packet->sequence));
    }
    taken.push_back(a.name);
    ++result.taken;
  }

  if (config.IsHub()) {
    // New standings (or ones never sent) are signed under a new sequence.
    if (Recompute(config, data, changed, clock, log) || (data.standings && data.standingsSequence == 0)) {
      log.Trace("the standings of " + MonthText(data.standings->month) + " are new: signed for every member");
      data.standingsSequence = TakeSequence(lock.file, clock);
      data.standingsTaken = now;
      if (opened) placer.Spool().Remove(StandingsMaster(config));
    }
  }
  result.changed = data.revision != before.revision;
  WriteBulletinsIfStale(config, data, clock, log, writeBulletins);
  if (opened) {
    std::vector<Address> nodes;
    if (config.IsHub()) {
      for (const Member& m : config.members) nodes.push_back(m.address);
    } else {
      nodes.push_back(config.hub);
    }
    placer.RemoveStaleFlags(nodes);
    result.waiting = config.IsHub() ? PlaceStandings(config, data, placer, clock, result.sent, log)
                                    : PlaceWaitingScores(config, placer);
  }
  if (!(data == before)) {
    Outcome saved = SaveData(data, config);
    if (saved.Failed()) {
      // Nothing taken leaves the inbound: the next toss takes it again.
      result.error = saved.error;
      return result;
    }
  }
  // Gone only once LEAGUE.DAT and the tables hold them: a toss killed
  // before this leaves them for the next, which finds them taken already.
  for (const std::string& name : taken) platform::RemoveName(platform::JoinPath(config.inbound, name));
  return result;
}

namespace {

Result<PageView> ReadPageAt(const std::string& path) {
  std::string bytes;
  platform::FileStatus read = platform::ReadPlainFileHere(path, MaxPageBytes, bytes);
  if (!read) return Result<PageView>::Refused(read.file + ": " + read.Reason());
  Result<PageView> page = DecodePage(bytes);
  if (page.Failed()) page.error = std::string(DataFile) + ": " + page.error;
  return page;
}

}  // namespace

Result<PageView> ReadPage(const Config& config) { return PageReader().Read(config); }

Result<PageView> PageReader::Read(const Config&) {
  std::optional<platform::FoundFile> now = platform::LookUpFile(DataFile);
  if (!now) {
    seen_.reset();
    return {};
  }
  const bool same = seen_ && seen_->id == now->id && seen_->size == now->size && seen_->changed == now->changed &&
                    !page_.Failed();
  if (!same) {
    page_ = ReadPageAt(now->path);
    seen_ = now;
  }
  return page_;
}

Result<Standings> ReadStandings(const Config&) {
  Result<DataRead> read = LoadData();
  if (!read.value) return Result<Standings>::Refused(std::string(DataFile) + ": " + read.error);
  Result<Standings> shown;
  shown.value = read.value->data.standings;
  return shown;
}

int64_t SequenceSeconds(uint64_t sequence) { return static_cast<int64_t>(sequence / 1000); }

Status ReadStatus(const Config& config) {
  Status status;
  Result<DataRead> read = LoadData();
  if (!read.value) {
    status.error = std::string(DataFile) + ": " + read.error;
    return status;
  }
  const LeagueData& data = read.value->data;
  status.standings = data.standings;
  status.standingsSequence = data.standingsSequence;
  status.standingsTaken = data.standingsTaken;
  auto flagOf = [&](const Address& board) {
    OutboundPlace place = OutboundOf(config.outbound, config.self.zone, board);
    std::string contents;
    const std::string busy = platform::JoinPath(place.directory, place.base + ".bsy");
    if (!platform::ReadPlainFileHere(busy, 32, contents)) return std::string();
    return busy + " (" + text::Trim(contents.substr(0, contents.find('\n'))) + ")";
  };
  if (config.IsHub()) {
    std::vector<std::pair<Address, std::string>> boards = {{config.self, config.board}};
    for (const Member& m : config.members) boards.emplace_back(m.address, m.board);
    const std::vector<int> months = TableMonths();
    for (const auto& [address, name] : boards) {
      MemberStatus s{address, name, std::nullopt, 0, "", address == config.self ? "" : flagOf(address)};
      for (int month : months) {
        Result<Entry> e = ReadTableEntry(month, address);
        if (e.value && (!s.lastTaken || e.value->taken >= *s.lastTaken)) {
          s.lastTaken = e.value->taken;
          s.lastSequence = e.value->sequence;
          s.lastWritten = e.value->written;
        }
      }
      if (!(address == config.self) && PlacedFor(data, address) < data.standingsSequence) ++status.membersBehind;
      status.members.push_back(std::move(s));
    }
  } else {
    MemberStatus hub{config.hub, "the hub", std::nullopt, data.standingsSequence, "", flagOf(config.hub)};
    if (data.standingsSequence > 0) hub.lastTaken = data.standingsTaken;
    status.members.push_back(hub);
  }
  const std::string spool = SpoolDirectory(config);
  const std::string tag = Tag(config);
  for (const platform::DirectoryEntry& e : platform::ListDirectory(spool)) {
    if (e.kind != platform::DirectoryEntry::Kind::Plain || !IsPacketName(e.name)) continue;
    const bool waiting = e.name[0] == '.';
    const std::string bare = waiting ? e.name.substr(1) : e.name;
    // This league's packets only, and not the standings' own file.
    if (bare.find("-" + tag + "-") == std::string::npos || e.name.starts_with(StandingsFilePrefix)) continue;
    status.spool.push_back({e.name, waiting, e.modified});
  }
  for (const platform::DirectoryEntry& e : platform::ListDirectory(BadDirectory(config))) status.bad.push_back(e.name);
  return status;
}

Outcome CreateConfig(const Config& config) {
  if (auto there = platform::FindFile(ConfigFile)) return {*there + ": exists already; this board is in a league"};
  platform::FileStatus written = platform::CreateSecretFile(ConfigFile, ConfigText(config));
  if (!written) return {written.file + ": " + written.Reason()};
  return {};
}

Outcome ChangeMembers(const std::function<Outcome(Config&)>& change) {
  Locked lock;
  TakeLock(lock, AdminLockWaitMs);
  if (!lock.file.Held()) return {lock.error};
  Result<Config> m = LoadMembership();
  if (!m.value) return {m.error.empty() ? std::string("no ") + ConfigFile + " here" : m.error};
  Outcome changed = change(*m.value);
  if (changed.Failed()) return changed;
  // Read back as the door reads it before it takes the name.
  Result<Config> check = ParseConfig(ConfigText(*m.value));
  if (!check.value) return {std::string(ConfigFile) + ": " + check.error};
  platform::FileStatus written = platform::ReplaceSecretFile(*platform::FindFile(ConfigFile), ConfigText(*m.value));
  if (!written) return {written.file + ": " + written.Reason()};
  return {};
}

}  // namespace league
