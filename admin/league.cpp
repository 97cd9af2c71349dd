// league status|send|toss|key: this board's membership of a league, as
// LEAGUE.CFG gives it.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "league/league.h"
#include "platform/storage/error_log.h"
#include "platform/storage/files.h"
#include "platform/time/linux_clock.h"
#include "records/codec.h"
#include "records/data_file.h"
#include "text/text.h"

namespace admin {

namespace {

// A member not heard from for longer than this is listed as silent.
constexpr int64_t SilentSeconds = 7 * 24 * 3600;

// The error text is tested first, so a configuration that fails to load is reported with its own
// message and not as a board without a league. Fail throws, so the optional is known to hold a
// value when it is dereferenced at the end.
league::Config RequireLeague() {
  league::Membership m = league::LoadMembership();
  if (!m.error.empty()) Fail(m.error);
  if (!m.config) Fail(std::string("no ") + league::ConfigFile + " here: this board plays in no league");
  return *m.config;
}

// A line of VELKO.LOG, as the door writes them, naming the tool.
void Log(platform::LinuxClock& clock, const std::string& reason) {
  // The log gets the reason byte for byte, in the code page the caller passed, while the copy for
  // the terminal is converted to UTF-8. Callers therefore pass unconverted text; passing it
  // through ToUtf8 first would garble the terminal's copy.
  platform::AppendLogLine(platform::ResolvePath(platform::ErrorLogName),
                          platform::DateTimeText(clock) + " velko-admin: " + reason);
  std::fprintf(stderr, "velko-admin: %s\n", ToUtf8(reason).c_str());
}

// This board's month from its data files: the richest players, TAVRO's
// bank and last month's best.
league::BoardMonth BoardMonthNow() {
  // A data file that is not there leaves its part of the month as BoardMonth initialises it, so a
  // board without players or a bank can still send. The two files are read under separate shared
  // locks, one after the other, so a bet made in between may show in the bank but not in the
  // players' figures.
  league::BoardMonth month;
  if (platform::FindFile(records::PlayersFile)) {
    records::RecordFile players{records::PlayersFile, records::PlayerRecordLength};
    records::Ranking ranking = records::UnderWholeFileLock(
        players, records::Access::Shared,
        [](records::RecordFile& file) { return records::RichestPlayers(file, league::MaxScoresPlayers); });
    for (const records::PlayerRecord& p : ranking.richest) month.players.push_back({p.Name, p.Bank, p.LastPlayed});
  }
  if (platform::FindFile(records::BankFile)) {
    records::RecordFile bank{records::BankFile, records::BankRecordLength};
    month.bank = records::UnderWholeFileLock(bank, records::Access::Shared, records::ReadBank);
  }
  month.lastWinner = records::LastMonthLine();
  return month;
}

std::string WhenText(const std::optional<int64_t>& when) {
  // No value means that no packet has been taken from the member yet.
  if (!when) return "never";
  return platform::LocalDateTime(*when);
}

std::string Members(int n) { return std::to_string(n) + (n == 1 ? " member" : " members"); }

int Status(const Command& command, const league::Config& config) {
  platform::LinuxClock clock;
  league::Status status = league::ReadStatus(config);
  if (!status.error.empty()) Fail(status.error);
  // Read once, so that one moment decides for the whole list which members are silent.
  const int64_t now = clock.UnixTime();
  auto silent = [&](const league::MemberStatus& m) {
    if (m.board == config.self) return false;  // the hub's own board needs no packet
    // A member that has never sent a packet is silent from the start. The limit itself still
    // passes: 604800 seconds after the last packet is not silent, 604801 is. A packet time ahead
    // of this clock gives a negative difference and so is not silent either.
    return !m.lastTaken || now - *m.lastTaken > SilentSeconds;
  };
  if (command.json) {
    std::string out = "{\"league\":" + JsonString(config.league) + ",\"board\":" +
                      JsonString(league::AddressText(config.self)) + ",\"hub\":" +
                      JsonString(league::AddressText(config.hub)) + ",\"isHub\":" + (config.IsHub() ? "true" : "false") +
                      ",\"members\":[";
    for (size_t i = 0; i < status.members.size(); ++i) {
      const league::MemberStatus& m = status.members[i];
      // Scripts get the packet time as Unix seconds, or null for none; the table below shows the
      // same time as a local date or "never".
      out += std::string(i ? "," : "") + "{\"address\":" + JsonString(league::AddressText(m.board)) + ",\"name\":" +
             JsonString(m.name) + ",\"lastPacket\":" + (m.lastTaken ? std::to_string(*m.lastTaken) : "null") +
             ",\"sequence\":" + std::to_string(m.lastSequence) + ",\"silent\":" + (silent(m) ? "true" : "false") + "}";
    }
    out += "],\"bad\":[";
    for (size_t i = 0; i < status.bad.size(); ++i) out += std::string(i ? "," : "") + JsonString(status.bad[i]);
    std::printf("%s]}\n", out.c_str());
    return Ok;
  }
  // The string joined for a member lives until the printf call has returned, so taking its c_str()
  // inside the argument is valid.
  std::printf("%s: board %s (%s), %s\n", ToUtf8(config.league).c_str(), league::AddressText(config.self).c_str(),
              ToUtf8(config.board).c_str(),
              config.IsHub() ? "the hub" : ("a member of the hub " + league::AddressText(config.hub)).c_str());
  std::printf("  %-18s %-24s %-20s %s\n", "Board", "Name", "Last packet", "Sequence");
  for (const league::MemberStatus& m : status.members) {
    std::string when = m.board == config.self ? "its own" : WhenText(m.lastTaken);
    // The text spells out the 7 days of SilentSeconds, so the two have to change together. It also
    // follows "never".
    std::printf("  %-18s %-24s %-20s %llu%s\n", league::AddressText(m.board).c_str(), ToUtf8(m.name).c_str(),
                when.c_str(), static_cast<unsigned long long>(m.lastSequence), silent(m) ? "  silent for over 7 days" : "");
  }
  std::printf("Packets in %s: %zu\n", league::BadDirectory(config).c_str(), status.bad.size());
  return Ok;
}

int Send(const Command& command, const league::Config& config) {
  platform::LinuxClock clock;
  // The scores go out before the toss below; in the other order the hub would compute its
  // standings without them.
  std::string error = league::SendScores(config, BoardMonthNow(), clock);
  if (!error.empty()) Fail(error);
  league::TossResult toss;
  // On the hub, its own scores change the standings the members get.
  if (config.IsHub()) {
    toss = league::Toss(config, clock, [&clock](const std::string& line) { Log(clock, line); });
    // SendScores has already succeeded here, so exit status 1 from this point does not mean that
    // the scores were not sent.
    if (!toss.error.empty()) Fail(toss.error);
  }
  if (command.json) {
    std::printf("{\"sent\":true,\"standingsSent\":%d}\n", toss.sent);
  } else if (config.IsHub()) {
    std::printf("The hub's own scores are in %s; standings sent to %s.\n", league::DataFile, Members(toss.sent).c_str());
  } else {
    std::printf("This board's scores wait in %s for the mailer to take them to %s.\n", league::SpoolDirectory,
                league::AddressText(config.hub).c_str());
  }
  return Ok;
}

int TossNow(const Command& command, const league::Config& config) {
  platform::LinuxClock clock;
  // Trouble reaches the log in two ways: the callback takes lines while the toss runs, and error
  // tells that the toss as a whole failed.
  league::TossResult toss = league::Toss(config, clock, [&clock](const std::string& line) { Log(clock, line); });
  if (!toss.error.empty()) {
    Log(clock, toss.error);
    Fail(toss.error);
  }
  // Refused packets do not change the exit status; a script has to look at the refused count to
  // notice them.
  if (command.json) {
    std::printf("{\"taken\":%d,\"refused\":%d,\"standingsSent\":%d,\"changed\":%s}\n", toss.taken, toss.refused,
                toss.sent, toss.changed ? "true" : "false");
  } else {
    std::printf("%d taken, %d refused (moved to %s)%s\n", toss.taken, toss.refused, league::BadDirectory(config).c_str(),
                config.IsHub() ? ("; standings sent to " + Members(toss.sent)).c_str() : "");
  }
  return Ok;
}

}  // namespace

int League(const Command& command) {
  const auto& w = command.words;
  std::string action = w.size() > 1 ? w[1] : "";
  if (w.size() != 2 || (action != "status" && action != "send" && action != "toss" && action != "key")) {
    Fail("give league status, league send, league toss or league key", Usage);
  }
  // A key is made before any membership is loaded, because it is needed to write LEAGUE.CFG in the
  // first place.
  if (action == "key") {
    std::string key = league::NewKey();
    if (key.empty()) Fail("the system gives no random bytes for a key");
    if (command.json) {
      // The key is put between the quotes unescaped, which holds only while NewKey returns no
      // quote, backslash or control character.
      std::printf("{\"key\":\"%s\"}\n", key.c_str());
    } else {
      std::printf("%s\n", key.c_str());
    }
    return Ok;
  }
  league::Config config = RequireLeague();
  if (action == "status") return Status(command, config);
  if (action == "send") return Send(command, config);
  // Only toss is left, since the check at the top has turned away every other word.
  return TossNow(command, config);
}

}  // namespace admin
