// league create|join|add|remove|public|status|send|toss: this board's
// membership of a league, as LEAGUE.CFG gives it.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "bulletins/league.h"
#include "league/league.h"
#include "platform/storage/error_log.h"
#include "platform/storage/files.h"
#include "platform/time/linux_clock.h"
#include "bulletins/scores.h"
#include "platform/trace.h"
#include "records/codec.h"
#include "records/data_file.h"
#include "text/text.h"

namespace admin {

namespace {

// A member not heard from for longer than this is listed as silent.
constexpr int64_t SilentSeconds = 7 * 24 * 3600;

constexpr char LeagueUsage[] =
    "give league create, join, add, remove, public, status, send or toss (see velko-admin --help)";

// LoadMembership has three outcomes: an error, no error but no value when there is no LEAGUE.CFG,
// and a configuration. The error is tested first, so that a file which cannot be used is not
// reported as a board without a league.
league::Config RequireLeague() {
  league::Result<league::Config> m = league::LoadMembership();
  if (m.Failed()) Fail(m.error);
  if (!m.value) Fail(std::string("no ") + league::ConfigFile + " here: this board plays in no league");
  return *m.value;
}

// A line of VELKO.LOG, as the door writes them, naming the tool.
void Log(platform::LinuxClock& clock, const std::string& reason) {
  // The log line takes the reason's bytes as they are, while standard error gets them through
  // ToUtf8. A reason must therefore be code page 437 text; UTF-8 passed in here would be converted
  // a second time for the terminal.
  platform::AppendLogLine(platform::ResolvePath(platform::ErrorLogName),
                          platform::DateTimeText(clock) + " velko-admin: " + reason);
  std::fprintf(stderr, "velko-admin: %s\n", ToUtf8(reason).c_str());
}

// Whether the sysop has the trace on, as the directory's configuration
// says when the command begins.
bool Tracing() {
  // The static is set by the first call and kept for the rest of the run, so the configuration
  // files are searched once. Run has changed to the game's directory by then, which TraceOn needs
  // because it searches the current directory.
  static const bool on = TraceOn();
  return on;
}

// A trace line, into VELKO.LOG alone: a bounded number of them a run.
void Trace(platform::LinuxClock& clock, const std::string& decision) {
  // One budget serves the whole run, whatever the number of callers. It is asked only when the
  // trace is on, and once Take returns nothing the decision is dropped without a word.
  static platform::TraceBudget budget;
  if (!Tracing()) return;
  if (std::optional<std::string> line = budget.Take(decision)) {
    platform::AppendLogLine(platform::ResolvePath(platform::ErrorLogName),
                            platform::DateTimeText(clock) + " velko-admin: " + *line);
  }
}

// Both functions hold the clock by reference, so the returned Log must not outlive the clock given
// here; Send and TossNow keep theirs on the stack for the whole call. With the trace off the
// second function stays empty, and no trace text reaches Trace through it.
league::Log LogTo(platform::LinuxClock& clock) {
  league::Log::Line trace;
  if (Tracing()) trace = [&clock](const std::string& line) { Trace(clock, line); };
  return {[&clock](const std::string& line) { Log(clock, line); }, std::move(trace)};
}

// This board's month from its data files: the richest players, TAVRO's
// bank and last month's best.
league::BoardMonth BoardMonthNow(platform::LinuxClock& clock) {
  // A board without PLAYERS.DAT reports an empty ranking, and one without BANK.DAT a bank of 0,
  // instead of failing. Each file is read under its own shared lock, one after the other, so a bet
  // made in between may show in the bank but not in the ranking.
  records::Ranking ranking;
  if (platform::FindFile(records::PlayersFile)) {
    records::DataFile players{records::PlayersFile, records::PlayerRecordLength};
    ranking = records::UnderWholeFileLock(
        players, records::Access::Shared,
        [](records::DataFile& file) { return records::RichestPlayers(file, league::MaxScoresPlayers); });
  }
  double bank = 0;
  if (platform::FindFile(records::BankFile)) {
    records::DataFile file{records::BankFile, records::BankRecordLength};
    bank = records::UnderWholeFileLock(file, records::Access::Shared, records::ReadBank);
  }
  return league::BoardMonthOf(ranking.richest, bank, records::LastMonthLine(), records::RecordsMonth(), clock.Today());
}

// No value means that nothing has been taken yet, which is different from time 0.
std::string WhenText(const std::optional<int64_t>& when) {
  if (!when) return "never";
  return platform::LocalDateTime(*when);
}

// The count is part of the text: 1 gives "1 member", while 0 gives "0 members" and 3 gives "3
// members".
std::string Members(int n) { return std::to_string(n) + (n == 1 ? " member" : " members"); }

// Scripts get the raw Unix seconds, or a bare null without quotes, where WhenText gives people a
// local date or "never".
std::string JsonTime(const std::optional<int64_t>& when) { return when ? std::to_string(*when) : "null"; }

// The parameter what begins the message and so names the argument at fault, since league join
// takes two addresses. A bad address counts as a wrong command line and ends with exit status 2.
league::Address RequireAddress(const std::string& text, const char* what) {
  auto address = league::ParseAddress(text);
  if (!address) Fail(std::string(what) + " must read zone:net/node or zone:net/node.point: " + text, Usage);
  return *address;
}

league::PublicKey RequirePublicKey(const std::string& text) {
  auto key = league::ParsePublicKey(text);
  if (!key) Fail("a public key is 64 hex digits: " + text, Usage);
  return *key;
}

// The board's public key alone on standard output (for scripts and for
// pasting), what to do with it on standard error.
int PrintPublicKey(const Command& command, const league::PublicKey& key, const std::string& saying) {
  // With --json the key and its fingerprint go to standard output together and the saying is not
  // used. Otherwise only the key goes there, so that a script can capture it without the advice
  // around it.
  if (command.json) {
    std::printf("{\"publicKey\":\"%s\",\"fingerprint\":\"%s\"}\n", league::PublicKeyText(key).c_str(),
                league::KeyFingerprint(key).c_str());
  } else {
    std::printf("%s\n", league::PublicKeyText(key).c_str());
    std::fprintf(stderr, "velko-admin: %s\nvelko-admin: its fingerprint, to read out and check: %s\n", saying.c_str(),
                 league::KeyFingerprint(key).c_str());
  }
  return Ok;
}

// The parts of a LEAGUE.CFG that create and join share.
league::Config NewConfig(const std::string& name, const std::string& address, const std::string& board,
                         const std::string& outbound, const std::string& inbound, league::SecretKey secret) {
  // The league's and the board's names are turned into code page 437, but the two directories are
  // kept byte for byte as typed, since they are paths. The hub's address and key are not set here:
  // the caller must fill in both before Write.
  league::Config c;
  c.league = FromUtf8(name);
  c.self = RequireAddress(address, "this board's address");
  c.board = FromUtf8(board);
  c.outbound = outbound;
  c.inbound = inbound;
  c.secret = secret;
  return c;
}

// The configuration is turned into its text and parsed back, so a value that the file format
// cannot carry is found before anything is on disk. That refusal has exit status 2, because the
// arguments caused it; a failure to create the file has status 1.
void Write(const league::Config& config) {
  // Checked as the door will read it before it is written.
  league::Result<league::Config> check = league::ParseConfig(league::ConfigText(config));
  if (!check.value) Fail(std::string(league::ConfigFile) + " would not do: " + check.error, Usage);
  league::Outcome created = league::CreateConfig(config);
  if (created.Failed()) Fail(created.error);
}

int Create(const Command& command) {
  const auto& w = command.words;
  // The count includes the words "league" and "create", so the five arguments make seven words and
  // the first of them is w[2].
  if (w.size() != 7) Fail("give league create NAME ADDRESS BOARD OUTBOUND INBOUND", Usage);
  auto pair = league::NewKeyPair();
  if (!pair) Fail("the system gives no random bytes for a key");
  league::Config c = NewConfig(w[2], w[3], w[4], w[5], w[6], pair->secret);
  // The founding board is its own hub: the hub's address is its own, and the hub's key is the
  // public half of the pair just made.
  c.hub = c.self;
  c.hubKey = pair->publicKey;
  Write(c);
  return PrintPublicKey(command, pair->publicKey,
                        "this is the hub's public key: give it to every member's sysop for league join");
}

int Join(const Command& command) {
  const auto& w = command.words;
  if (w.size() != 9) Fail("give league join NAME ADDRESS BOARD HUB-ADDRESS HUB-PUBLIC-KEY OUTBOUND INBOUND", Usage);
  auto pair = league::NewKeyPair();
  if (!pair) Fail("the system gives no random bytes for a key");
  // The hub's address and key stand at w[5] and w[6], before the directories, so outbound and
  // inbound are w[7] and w[8] here, not w[5] and w[6] as in Create.
  league::Config c = NewConfig(w[2], w[3], w[4], w[7], w[8], pair->secret);
  c.hub = RequireAddress(w[5], "the hub's address");
  // Tested before Write, so the refusal leaves no LEAGUE.CFG behind. Joining as 1:2/3 with the hub
  // also given as 1:2/3 ends here with exit status 2.
  if (c.hub == c.self) Fail("a member's address is not the hub's: league create makes a hub", Usage);
  c.hubKey = RequirePublicKey(w[6]);
  Write(c);
  // The public key is printed only after Write has returned, so the sysop never passes on a key
  // whose secret half was not stored.
  return PrintPublicKey(command, pair->publicKey,
                        "this is this board's public key: give it to the hub's sysop for league add");
}

int Add(const Command& command) {
  const auto& w = command.words;
  if (w.size() != 5) Fail("give league add ADDRESS PUBLIC-KEY BOARD", Usage);
  // The arguments are parsed before ChangeMembers is called, so a mistyped address or key ends the
  // command without touching the member list.
  const league::Address address = RequireAddress(w[2], "the member's address");
  const league::PublicKey key = RequirePublicKey(w[3]);
  const std::string board = text::Trim(FromUtf8(w[4]));
  // ChangeMembers supplies the configuration to edit, because League calls Add and Remove without
  // loading one. The function answers with a text to refuse the change, or with an empty Outcome
  // to let it stand.
  league::Outcome changed = league::ChangeMembers([&](league::Config& c) -> league::Outcome {
    if (!c.IsHub()) return {"this board is a member: only the hub lists members"};
    if (address == c.self) return {"that is the hub's own address"};
    // The address alone identifies a member. Giving a member a new key or board name therefore
    // takes a remove and then an add; a second add does not replace the entry.
    if (c.FindMember(address) != nullptr) {
      return {league::AddressText(address) + " is a member already (league remove it first)"};
    }
    c.members.push_back({address, key, board});
    return {};
  });
  if (changed.Failed()) Fail(changed.error);
  if (!command.json) {
    std::printf("%s (%s) is a member; it gets the standings with the next toss.\n", league::AddressText(address).c_str(),
                ToUtf8(board).c_str());
  } else {
    std::printf("{\"added\":%s}\n", JsonString(league::AddressText(address)).c_str());
  }
  return Ok;
}

int Remove(const Command& command) {
  const auto& w = command.words;
  if (w.size() != 3) Fail("give league remove ADDRESS", Usage);
  const league::Address address = RequireAddress(w[2], "the member's address");
  league::Outcome changed = league::ChangeMembers([&](league::Config& c) -> league::Outcome {
    if (!c.IsHub()) return {"this board is a member: only the hub lists members"};
    // erase_if takes out every entry with this address. An unchanged size means that nothing
    // matched, which is reported as an error so that a mistyped address does not look like a
    // removal.
    auto before = c.members.size();
    std::erase_if(c.members, [&](const league::Member& m) { return m.address == address; });
    if (c.members.size() == before) return {league::AddressText(address) + " is no member of the league"};
    return {};
  });
  if (changed.Failed()) Fail(changed.error);
  if (!command.json) {
    std::printf("%s is no longer a member; its players leave the standings with the next toss.\n",
                league::AddressText(address).c_str());
  } else {
    std::printf("{\"removed\":%s}\n", JsonString(league::AddressText(address)).c_str());
  }
  return Ok;
}

int Status(const Command& command, const league::Config& config) {
  platform::LinuxClock clock;
  league::Status status = league::ReadStatus(config);
  if (status.Failed()) Fail(status.error);
  const int64_t now = clock.UnixTime();
  // A member that has never been heard from counts as silent. The limit itself does not: 604800
  // seconds since the last packet is still in time, 604801 is silent.
  auto silent = [&](const league::MemberStatus& m) {
    if (m.board == config.self) return false;  // the hub's own board needs no packet
    return !m.lastTaken || now - *m.lastTaken > SilentSeconds;
  };
  // Sequence 0 stands for no packet yet. Converting it would show a date that no packet had, so it
  // becomes null in the JSON, and the table below prints a dash for it.
  auto sequenceTime = [](uint64_t sequence) -> std::optional<int64_t> {
    if (sequence == 0) return std::nullopt;
    return league::SequenceSeconds(sequence);
  };
  if (command.json) {
    // The whole object is collected in one string and printed at the end. Names and file names go
    // through JsonString, which also converts them from code page 437, so they must not be given
    // to ToUtf8 first.
    std::string out = "{\"league\":" + JsonString(config.league) + ",\"board\":" +
                      JsonString(league::AddressText(config.self)) + ",\"hub\":" +
                      JsonString(league::AddressText(config.hub)) + ",\"isHub\":" + (config.IsHub() ? "true" : "false") +
                      ",\"publicKey\":\"" + league::PublicKeyText(config.OwnPublicKey()) + "\",\"members\":[";
    for (size_t i = 0; i < status.members.size(); ++i) {
      const league::MemberStatus& m = status.members[i];
      out += std::string(i ? "," : "") + "{\"address\":" + JsonString(league::AddressText(m.board)) + ",\"name\":" +
             JsonString(m.name) + ",\"lastPacket\":" + JsonTime(m.lastTaken) + ",\"sequence\":" +
             std::to_string(m.lastSequence) + ",\"sequenceTime\":" + JsonTime(sequenceTime(m.lastSequence)) +
             ",\"silent\":" + (silent(m) ? "true" : "false") + ",\"busyFlag\":" +
             (m.flag.empty() ? "null" : JsonString(m.flag)) + "}";
    }
    out += "],\"spool\":[";
    for (size_t i = 0; i < status.spool.size(); ++i) {
      const league::SpoolStatus& s = status.spool[i];
      out += std::string(i ? "," : "") + "{\"name\":" + JsonString(s.name) + ",\"waiting\":" +
             (s.waiting ? "true" : "false") + ",\"since\":" + std::to_string(s.since) + "}";
    }
    out += "]";
    // The standings key is there in either case, with null before the first standings. The
    // membersBehind key below is different: a member board's output leaves it out, so a script
    // must test for it.
    if (status.standings) {
      out += ",\"standings\":{\"month\":" + JsonString(league::MonthText(status.standings->month)) + ",\"sequence\":" +
             std::to_string(status.standingsSequence) + ",\"taken\":" + std::to_string(status.standingsTaken) +
             ",\"players\":" + std::to_string(status.standings->players.size()) + "}";
    } else {
      out += ",\"standings\":null";
    }
    if (config.IsHub()) out += ",\"membersBehind\":" + std::to_string(status.membersBehind);
    out += ",\"bad\":[";
    for (size_t i = 0; i < status.bad.size(); ++i) out += std::string(i ? "," : "") + JsonString(status.bad[i]);
    // The format closes the array of bad packets and the outer object, both still open in the
    // collected string.
    std::printf("%s]}\n", out.c_str());
    return Ok;
  }
  // The text naming the hub is a temporary string whose c_str() is good only until this printf
  // call ends. Keeping that pointer in a variable for later use would leave it dangling.
  std::printf("%s: board %s (%s), %s\n", ToUtf8(config.league).c_str(), league::AddressText(config.self).c_str(),
              ToUtf8(config.board).c_str(),
              config.IsHub() ? "the hub" : ("a member of the hub " + league::AddressText(config.hub)).c_str());
  std::printf("  This board's public key: %s\n  Its fingerprint:         %s\n",
              league::PublicKeyText(config.OwnPublicKey()).c_str(), league::KeyFingerprint(config.OwnPublicKey()).c_str());
  std::printf("  %-18s %-24s %-20s %s\n", "Board", "Name", "Last packet", "Written (its sequence)");
  for (const league::MemberStatus& m : status.members) {
    // The hub's own row says "its own" because no packet brings its scores, so "never" would look
    // like a fault.
    std::string when = m.board == config.self ? "its own" : WhenText(m.lastTaken);
    std::string written = m.lastSequence == 0 ? "-" : WhenText(sequenceTime(m.lastSequence));
    std::printf("  %-18s %-24s %-20s %s%s\n", league::AddressText(m.board).c_str(), ToUtf8(m.name).c_str(), when.c_str(),
                written.c_str(), silent(m) ? "  silent for over 7 days" : "");
    if (!m.flag.empty()) std::printf("      the mailer's busy flag is up: %s\n", ToUtf8(m.flag).c_str());
  }
  if (status.standings) {
    std::printf("Standings of %s: %zu players, %s %s.\n", league::MonthText(status.standings->month).c_str(),
                status.standings->players.size(), config.IsHub() ? "made" : "taken from the hub",
                WhenText(status.standingsTaken).c_str());
  } else {
    std::printf("No standings yet.\n");
  }
  if (config.IsHub() && status.membersBehind > 0) {
    std::printf("The newest standings wait for the mailer's busy flag of %s; they go with the next toss.\n",
                Members(status.membersBehind).c_str());
  }
  for (const league::SpoolStatus& s : status.spool) {
    std::printf("%s %s since %s\n", ToUtf8(s.name).c_str(),
                s.waiting ? "waits for the mailer's busy flag to come down," : "waits for the mailer to send it,",
                WhenText(s.since).c_str());
  }
  std::printf("Packets in %s: %zu\n", league::BadDirectory(config).c_str(), status.bad.size());
  return Ok;
}

int Send(const Command& command, const league::Config& config) {
  platform::LinuxClock clock;
  // The board's figures are read before SendScores starts, as they are one of its arguments. The
  // same clock gives the day for the scores and the times in the log.
  league::SendResult sent = league::SendScores(config, BoardMonthNow(clock), clock, LogTo(clock), league::AdminLockWaitMs);
  if (sent.Failed()) Fail(sent.error);
  // On a member board no toss is made here. The result keeps its initial values, and the JSON
  // below prints its changed and sent fields all the same.
  league::TossResult toss;
  // On the hub, its own scores change the standings the members get.
  if (config.IsHub()) {
    // The toss comes after SendScores, so that the standings it makes can include the scores just
    // handed in.
    toss = league::Toss(config, clock, LogTo(clock), league::AdminLockWaitMs, bulletins::WriteLeagueBulletins);
    if (toss.Failed()) Fail(toss.error);
  }
  if (command.json) {
    // The hub always reports placed as true, since its scores need no mailer. The waiting field
    // counts members on the hub, while on a member board it is 1 or 0 for its own packet.
    std::printf("{\"sent\":true,\"placed\":%s,\"standingsChanged\":%s,\"standingsSent\":%d,\"waiting\":%d}\n",
                config.IsHub() || sent.placed ? "true" : "false", toss.changed ? "true" : "false", toss.sent,
                config.IsHub() ? toss.waiting : (sent.waiting ? 1 : 0));
  } else if (config.IsHub()) {
    // The order of the tests matters, as each text rests on those before it having failed. With 3
    // members, changed standings and none sent, the first three tests fail and the text about busy
    // mailers remains.
    std::printf("The hub's own scores are in its table; %s\n",
                toss.sent > 0 ? ("standings sent to " + Members(toss.sent) + ".").c_str()
                : !toss.changed        ? "the standings did not change, so nothing was sent."
                : config.members.empty() ? "the standings changed, and the league has no members yet to send them to."
                                         : "the standings changed, but every member's mailer was busy: they go with the next toss.");
    // Printed only when some members were served and others not, as with 2 sent and 1 waiting.
    // With none sent, the sentence above has already told why.
    if (toss.waiting > 0 && toss.sent > 0) {
      std::printf("%s wait for the mailer's busy flag; they go with the next toss.\n", Members(toss.waiting).c_str());
    }
  } else if (sent.placed) {
    std::printf("This board's scores wait in %s for the mailer to take them to %s.\n",
                league::SpoolDirectory(config).c_str(), league::AddressText(config.hub).c_str());
  } else {
    std::printf("This board's scores wait in %s for the mailer's busy flag on %s; they go with the next send or toss.\n",
                league::SpoolDirectory(config).c_str(), league::AddressText(config.hub).c_str());
  }
  return Ok;
}

int TossNow(const Command& command, const league::Config& config) {
  platform::LinuxClock clock;
  league::TossResult toss = league::Toss(config, clock, LogTo(clock), league::AdminLockWaitMs, bulletins::WriteLeagueBulletins);
  if (toss.Failed()) {
    // Logged before Fail, which throws: main writes the message to standard error only, and
    // VELKO.LOG would have no trace of a toss that failed, for instance one run by a timer.
    Log(clock, toss.error);
    Fail(toss.error);
  }
  Trace(clock, "the toss: " + std::to_string(toss.taken) + " taken, " + std::to_string(toss.refused) + " refused, " +
                   (config.IsHub() ? "standings placed for " + Members(toss.sent) + ", " : "") +
                   std::to_string(toss.waiting) + " kept back by busy flags");
  if (command.json) {
    std::printf("{\"taken\":%d,\"refused\":%d,\"standingsSent\":%d,\"waiting\":%d,\"changed\":%s}\n", toss.taken,
                toss.refused, toss.sent, toss.waiting, toss.changed ? "true" : "false");
  } else {
    std::string sent;
    if (config.IsHub()) sent = "; standings sent to " + Members(toss.sent);
    // On the hub the number counts members still to be served. A member board has only its own
    // scores to send, so its text gives no number.
    if (toss.waiting > 0) {
      sent += config.IsHub() ? "; " + Members(toss.waiting) + " wait for the mailer's busy flag"
                             : "; this board's scores wait for the mailer's busy flag";
    }
    std::printf("%d taken, %d refused (moved to %s)%s\n", toss.taken, toss.refused, league::BadDirectory(config).c_str(),
                sent.c_str());
  }
  return Ok;
}

}  // namespace

// The first word is "league" itself and the second the action. With no action the string is empty,
// matches nothing and ends in the usage message.
int League(const Command& command) {
  const auto& w = command.words;
  std::string action = w.size() > 1 ? w[1] : "";
  // These four are handled before RequireLeague. Create and join are for a board that has no
  // LEAGUE.CFG yet, and add and remove get the configuration from ChangeMembers. Each checks its
  // own number of words.
  if (action == "create") return Create(command);
  if (action == "join") return Join(command);
  if (action == "add") return Add(command);
  if (action == "remove") return Remove(command);
  if (action == "key") Fail("keys are key pairs now: league create or join makes this board's, league public prints it", Usage);
  // The actions left take no arguments, so exactly two words are accepted: "league status now" is
  // refused instead of having its last word ignored.
  if (w.size() != 2 || (action != "status" && action != "send" && action != "toss" && action != "public")) {
    Fail(LeagueUsage, Usage);
  }
  league::Config config = RequireLeague();
  if (action == "public") {
    return PrintPublicKey(command, config.OwnPublicKey(), "this is this board's public key");
  }
  if (action == "status") return Status(command, config);
  if (action == "send") return Send(command, config);
  // The check above let only four actions through and three have returned, so this one is toss. A
  // new action added to that check needs its own line before this one.
  return TossNow(command, config);
}

}  // namespace admin
