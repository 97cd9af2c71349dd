#include "league/league.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

#include "league/bulletins.h"
#include "platform/storage/files.h"
#include "platform/storage/mail_files.h"
#include "records/data_file.h"
#include "text/text.h"

namespace league {

namespace {

// LEAGUE.CFG is a few lines; anything much larger is no such file.
constexpr size_t MaxConfigBytes = 64 * 1024;
// How long a send waits for a mailer's busy flag on the hub's outbound.
constexpr int BusyWaitMs = 2000;
// The first bytes of an inbound file that tell a packet of the league.
constexpr size_t PeekBytes = 64;

std::string FileAddress(const Address& a) {
  return std::to_string(a.zone) + "-" + std::to_string(a.net) + "-" + std::to_string(a.node) + "-" +
         std::to_string(a.point);
}

// A line of a flow file that has the mailer remove the file once it is
// sent; appended piece by piece, as g++ 12 at -O3 takes "^" + a temporary
// string for an overlapping copy (-Wrestrict).
std::string FlowLine(const std::string& path) {
  std::string line = "^";
  line += path;
  return line;
}

bool EndsWithPacketSuffix(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find(PacketSuffix) != std::string::npos;
}

int CurrentMonth(platform::Clock& clock) { return MonthOfDate(clock.Today()).value_or(0); }

// LEAGUE.DAT under its lock for the whole of body: a file another tosser
// replaced while this one waited is opened again.
template <class Body>
auto WithData(records::Access access, Body body) {
  records::RecordFile file{DataFile, 1};
  return records::UnderWholeFileLock(file, access, [&](records::RecordFile& open) {
    std::string bytes = open.ReadAt(0, open.Size());
    return body(DecodeData(bytes));
  });
}

void SaveData(const LeagueData& data) { records::ReplaceFile(DataFile, EncodeData(data)); }

// A packet for a board: its name in the spool and its bytes.
struct Outgoing {
  Address to;
  std::string name;
  std::string bytes;
};

// Packets into the spool (an unsent one of the same name replaced in
// place) and their lines in the flow files of their boards, each under its
// board's busy flag, so that the mailer never sends half a change. Written
// all at once first, then placed one board at a time. What went wrong goes
// to log; the packets placed are counted.
int Dispatch(const Config& config, const std::vector<Outgoing>& packets, const Log& log) {
  platform::FileBatch batch(SpoolDirectory);
  const std::string spool = platform::JoinPath(platform::WorkingDirectory(), SpoolDirectory);
  std::vector<std::string> made;
  int placed = 0;
  for (const Outgoing& out : packets) {
    platform::FileStatus staged = batch.Add(out.name, out.bytes);
    if (!staged) {
      log(staged.file + ": " + staged.Reason());
      continue;
    }
    OutboundPlace place = OutboundOf(config.outbound, config.self.zone, out.to);
    if (std::find(made.begin(), made.end(), place.directory) == made.end()) {
      platform::FileStatus dir = platform::MakeDirectory(place.directory);
      if (!dir) {
        log(dir.file + ": " + dir.Reason());
        continue;
      }
      made.push_back(place.directory);
    }
    const std::string busy = platform::JoinPath(place.directory, place.base + ".bsy");
    if (!platform::TakeBusyFlag(busy, BusyWaitMs)) {
      log(busy + ": the mailer is busy with " + AddressText(out.to) + "; the packet goes with the next one");
      continue;
    }
    platform::FileStatus done = batch.Place(out.name);
    // "^" and the path: the mailer removes the packet once it is sent.
    if (done) done = platform::AddFlowLine(platform::JoinPath(place.directory, place.base + ".flo"), FlowLine(platform::JoinPath(spool, out.name)));
    platform::ReleaseBusyFlag(busy);
    if (done) {
      ++placed;
    } else {
      log(done.file + ": " + done.Reason());
    }
  }
  return placed;
}

std::string ScoresName(const Address& from, int month) {
  return "scores-" + FileAddress(from) + "-" + MonthText(month) + PacketSuffix;
}
std::string StandingsName(const Address& to, int month) {
  return "standings-" + FileAddress(to) + "-" + MonthText(month) + PacketSuffix;
}

// The hub's standings, one packet a member, each under the member's key.
int SendStandings(const Config& config, LeagueData& data, platform::Clock& clock, const Log& log) {
  if (!data.standings) return 0;
  uint64_t sequence = NextSequence(data.lastSequence, clock.UnixTime());
  Packet p;
  p.kind = PacketKind::Standings;
  p.league = config.league;
  p.from = config.self;
  p.month = data.standings->month;
  p.sequence = sequence;
  p.written = platform::DateTimeText(clock);
  p.standings = *data.standings;
  std::vector<Outgoing> packets;
  for (const Member& m : config.members) {
    p.to = m.address;
    packets.push_back({m.address, StandingsName(m.address, p.month), EncodePacket(p, m.key)});
  }
  int sent = Dispatch(config, packets, log);
  data.lastSequence = sequence;
  data.sentRevision = data.revision;
  return sent;
}

// One inbound file of this league, read and checked as far as it can be
// without LEAGUE.DAT.
struct Arrival {
  std::string name;
  std::optional<Packet> packet;
  std::string refusal;
};

// The key a packet claiming to come from its sender is checked with, or
// why it cannot come from there.
std::string KeyFor(const Config& config, const Envelope& e, Key& key) {
  if (!(e.to == config.self)) {
    return "is addressed to " + AddressText(e.to) + ", not to this board (" + AddressText(config.self) + ")";
  }
  if (config.IsHub()) {
    if (e.kind != PacketKind::Scores) return "is a standings packet; the hub takes scores";
    const Member* m = config.FindMember(e.from);
    if (m == nullptr) return "is from " + AddressText(e.from) + ", which is no member of the league";
    key = m->key;
    return "";
  }
  if (e.kind != PacketKind::Standings) return "is a scores packet; members take the hub's standings";
  if (!(e.from == config.hub)) return "is from " + AddressText(e.from) + ", not from the hub (" + AddressText(config.hub) + ")";
  key = config.key;
  return "";
}

// Reads one entry of the inbound; nothing when it is none of this league's.
std::optional<Arrival> Read(const Config& config, const platform::DirectoryEntry& entry) {
  const std::string path = platform::JoinPath(config.inbound, entry.name);
  if (entry.kind != platform::DirectoryEntry::Kind::Plain) {
    if (!EndsWithPacketSuffix(entry.name)) return std::nullopt;
    return Arrival{entry.name, std::nullopt,
                   entry.kind == platform::DirectoryEntry::Kind::Link ? "is a symbolic link" : "is not a plain file"};
  }
  std::string head;
  platform::FileStatus read = platform::ReadPlainFileHere(path, PeekBytes, head);
  if (!read) return EndsWithPacketSuffix(entry.name) ? std::optional<Arrival>(Arrival{entry.name, {}, read.Reason()}) : std::nullopt;
  if (!LooksLikePacket(head)) {
    if (!EndsWithPacketSuffix(entry.name)) return std::nullopt;
    return Arrival{entry.name, std::nullopt, "is no league packet"};
  }
  std::string bytes;
  read = platform::ReadPlainFileHere(path, MaxPacketBytes, bytes);
  if (!read) return Arrival{entry.name, std::nullopt, read.Reason()};
  if (bytes.size() > MaxPacketBytes) {
    return Arrival{entry.name, std::nullopt, "is larger than " + std::to_string(MaxPacketBytes) + " bytes"};
  }
  Peeked peeked = PeekPacket(bytes);
  if (!peeked.envelope) return Arrival{entry.name, std::nullopt, peeked.error};
  // Another league's packet (a board may play in several) is left for it.
  if (peeked.envelope->league != config.league) return std::nullopt;
  Key key{};
  std::string why = KeyFor(config, *peeked.envelope, key);
  if (!why.empty()) return Arrival{entry.name, std::nullopt, why};
  Decoded decoded = DecodePacket(bytes, key);
  if (!decoded.packet) return Arrival{entry.name, std::nullopt, decoded.error};
  return Arrival{entry.name, std::move(decoded.packet), ""};
}

void Refuse(const Config& config, const Arrival& a, const Log& log) {
  const std::string bad = BadDirectory(config);
  const std::string path = platform::JoinPath(config.inbound, a.name);
  platform::FileStatus made = platform::MakeDirectory(bad);
  std::string movedAs;
  platform::FileStatus moved = made ? platform::MoveInto(config.inbound, a.name, bad, movedAs) : made;
  if (moved) {
    log(path + ": " + a.refusal + "; moved to " + platform::JoinPath(bad, movedAs));
  } else {
    log(path + ": " + a.refusal + "; left in place: " + moved.file + ": " + moved.Reason());
  }
}

}  // namespace

Membership LoadMembership() {
  Membership m;
  auto path = platform::FindFile(ConfigFile);
  if (!path) return m;
  std::optional<std::string> contents;
  unsigned mode = 0;
  platform::FileStatus read = platform::ReadSecretFile(*path, MaxConfigBytes, contents, mode);
  if (!read) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    m.error = *path + ": " + read.Reason() + (mode != 0 ? std::string(" (mode ") + octal + "); chmod 600 it" : "") +
              "; the league is off";
    return m;
  }
  if (!contents) return m;
  if (contents->size() > MaxConfigBytes) {
    m.error = *path + ": is too large for LEAGUE.CFG; the league is off";
    return m;
  }
  ConfigResult parsed = ParseConfig(*contents);
  if (!parsed.config) {
    m.error = *path + ": " + parsed.error + "; the league is off";
    return m;
  }
  m.config = std::move(parsed.config);
  return m;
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

std::string SendScores(const Config& config, const BoardMonth& month, platform::Clock& clock) {
  const int current = CurrentMonth(clock);
  std::string lastWinner = text::Trim(text::ShownText(month.lastWinner)).substr(0, MaxWinnerBytes);
  if (!IsFieldText(lastWinner, MaxWinnerBytes)) lastWinner.clear();
  const std::vector<Score> players = BestScores(month.players);
  double bank = ParseMoney(MoneyText(month.bank)).value_or(0);
  try {
    return WithData(records::Access::Exclusive, [&](DataResult read) -> std::string {
      if (!read.data) return std::string(DataFile) + ": " + read.error + "; the league's packets wait";
      LeagueData data = std::move(*read.data);
      data.league = config.league;
      uint64_t sequence = NextSequence(data.lastSequence, clock.UnixTime());
      data.lastSequence = sequence;
      std::string error;
      if (config.IsHub()) {
        TakeOwnScores(data,
                      {config.self, sequence, platform::DateTimeText(clock), clock.UnixTime(), bank, lastWinner, players},
                      current);
        uint64_t revision = data.revision;
        Recompute(data, config, current);
        if (data.revision != revision && data.standings) error = WriteLeagueBulletins(config, *data.standings, clock);
      } else {
        Packet p;
        p.kind = PacketKind::Scores;
        p.league = config.league;
        p.from = config.self;
        p.to = config.hub;
        p.month = current;
        p.sequence = sequence;
        p.written = platform::DateTimeText(clock);
        p.bank = bank;
        p.lastWinner = lastWinner;
        p.players = players;
        Dispatch(config, {{config.hub, ScoresName(config.self, current), EncodePacket(p, config.key)}},
                 [&error](const std::string& line) { error = line; });
      }
      SaveData(data);
      return error;
    });
  } catch (const records::DataFileError& e) {
    return e.file + ": " + e.what;
  }
}

TossResult Toss(const Config& config, platform::Clock& clock, const Log& log) {
  TossResult result;
  const int current = CurrentMonth(clock);
  const int64_t now = clock.UnixTime();
  try {
    WithData(records::Access::Exclusive, [&](DataResult read) {
      if (!read.data) {
        result.error = std::string(DataFile) + ": " + read.error + "; nothing is tossed until it is mended";
        return 0;
      }
      // The inbound read under the lock: a mailer starts a toss for each
      // file it receives, and each must see what the one before it left.
      std::vector<Arrival> arrivals;
      for (const platform::DirectoryEntry& entry : platform::ListDirectory(config.inbound)) {
        if (auto a = Read(config, entry)) arrivals.push_back(std::move(*a));
      }
      // Several packets of one board are taken oldest first.
      std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) {
        if (!a.packet || !b.packet) return !a.packet && b.packet;
        if (!(a.packet->from == b.packet->from)) return a.packet->from < b.packet->from;
        if (a.packet->month != b.packet->month) return a.packet->month < b.packet->month;
        return a.packet->sequence < b.packet->sequence;
      });
      LeagueData data = std::move(*read.data);
      const LeagueData before = data;
      std::vector<std::string> taken;
      for (Arrival& a : arrivals) {
        if (a.packet) {
          a.refusal = config.IsHub() ? TakeScores(data, *a.packet, now, current)
                                     : TakeStandings(data, *a.packet, now, current);
        }
        if (!a.refusal.empty()) {
          Refuse(config, a, log);
          ++result.refused;
          continue;
        }
        taken.push_back(a.name);
        ++result.taken;
      }
      data.league = config.league;
      if (config.IsHub()) {
        Recompute(data, config, current);
        if (data.revision > data.sentRevision) result.sent = SendStandings(config, data, clock, log);
      }
      result.changed = data.revision != before.revision;
      if (!(data == before)) SaveData(data);
      if (result.changed && data.standings) {
        std::string failed = WriteLeagueBulletins(config, *data.standings, clock);
        if (!failed.empty()) log(failed);
      }
      // Gone only once LEAGUE.DAT holds them: a toss killed before this
      // leaves them for the next, which finds them taken already.
      for (const std::string& name : taken) platform::RemoveName(platform::JoinPath(config.inbound, name));
      return 0;
    });
  } catch (const records::DataFileError& e) {
    result.error = e.file + ": " + e.what;
  }
  return result;
}

Shown ReadStandings(const Config& config) {
  Shown shown;
  try {
    records::RecordFile file{DataFile, 1};
    if (!platform::FindFile(DataFile)) return shown;
    DataResult read = records::UnderWholeFileLock(file, records::Access::Shared, [](records::RecordFile& open) {
      return DecodeStandings(open.ReadAt(0, std::min<int64_t>(open.Size(), MaxStandingsBytes)));
    });
    if (!read.data) {
      shown.error = std::string(DataFile) + ": " + read.error;
    } else if (read.data->standings && read.data->league == config.league) {
      shown.standings = std::move(read.data->standings);
    }
  } catch (const records::DataFileError& e) {
    shown.error = e.file + ": " + e.what;
  }
  return shown;
}

Status ReadStatus(const Config& config) {
  Status status;
  try {
    WithData(records::Access::Shared, [&](DataResult read) {
      if (!read.data) {
        status.error = std::string(DataFile) + ": " + read.error;
        return 0;
      }
      const LeagueData& data = *read.data;
      if (config.IsHub()) {
        std::vector<std::pair<Address, std::string>> boards = {{config.self, config.board}};
        for (const Member& m : config.members) boards.emplace_back(m.address, m.board);
        for (const auto& [address, name] : boards) {
          MemberStatus s{address, name, std::nullopt, 0, ""};
          for (const MonthTable& t : data.months) {
            for (const Entry& e : t.entries) {
              if (e.board == address && (!s.lastTaken || e.taken >= *s.lastTaken)) {
                s.lastTaken = e.taken;
                s.lastSequence = e.sequence;
                s.lastWritten = e.written;
              }
            }
          }
          status.members.push_back(std::move(s));
        }
      } else {
        MemberStatus hub{config.hub, "the hub", std::nullopt, data.standingsSequence, ""};
        if (data.standingsSequence > 0) hub.lastTaken = data.standingsTaken;
        status.members.push_back(hub);
      }
      return 0;
    });
  } catch (const records::DataFileError& e) {
    status.error = e.file + ": " + e.what;
  }
  for (const platform::DirectoryEntry& e : platform::ListDirectory(BadDirectory(config))) status.bad.push_back(e.name);
  return status;
}

std::string NewKey() {
  Key key{};
  if (sodium_init() < 0) return "";
  randombytes_buf(key.data(), key.size());
  return KeyText(key);
}

std::string BadDirectory(const Config& config) {
  std::string inbound = config.inbound;
  while (inbound.size() > 1 && inbound.back() == '/') inbound.pop_back();
  size_t slash = inbound.rfind('/');
  if (slash == std::string::npos) return "bad";
  return inbound.substr(0, slash + 1) + "bad";
}

}  // namespace league
