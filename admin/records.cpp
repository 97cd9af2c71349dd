// The commands on the record files: the players, TAVRO's bank, the last
// winner, the month's end and the calls in progress.
//
// Every change to PLAYERS.DAT is made under the exclusive lock on the whole
// file, the lock a door's start-up waits for before it reads its player's
// record. A call publishes its node file before that read, so once the tool
// holds the lock, the node files name every call that has read or may
// still read a record; the records those calls are on are not touched.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "admin/admin.h"
#include "platform/storage/files.h"
#include "platform/time/linux_clock.h"
#include "bulletins/scores.h"
#include "records/codec.h"
#include "records/data_file.h"
#include "records/game_files.h"
#include "records/node_file.h"
#include "text/text.h"

namespace admin {

using records::Access;
using records::PlayerRecord;
using records::PlayerRecordLength;
using records::DataFile;

namespace {

// The tool's clock: today's date, and the time node files are counted from.
platform::Clock& AdminClock() {
  static platform::LinuxClock clock;
  return clock;
}

// The largest bank the tool sets: every whole value up to it is exact.
constexpr double MaxMoney = 1e15;

void RequireFile(const char* name) {
  if (!platform::FindFile(name)) Fail(std::string(name) + " does not exist here; is this the game's directory?");
}

// body(file) in one transaction on the data file name (a month's end may
// replace it while the tool waits); a file that is not there is not made.
template <class Body>
auto Locked(const char* name, size_t recordLength, Access access, Body body) {
  RequireFile(name);
  DataFile file{name, recordLength};
  try {
    return records::UnderWholeFileLock(file, access, body);
  } catch (const records::ReplacedMeanwhile&) {
    Fail(std::string(name) + " keeps being replaced by the nodes; try again");
  }
}

int64_t WholeRecords(const DataFile& players) {
  int64_t size = players.Size();
  if (size % static_cast<int64_t>(PlayerRecordLength) != 0) {
    Fail("PLAYERS.DAT is damaged: its " + std::to_string(size) + " bytes are not whole " +
         std::to_string(PlayerRecordLength) + "-byte records");
  }
  return size / static_cast<int64_t>(PlayerRecordLength);
}

std::string NameOf(const PlayerRecord& player) { return text::TrimRight(player.Name); }

std::string NodeList(const std::vector<records::NodeEntry>& nodes) {
  std::string list;
  for (const auto& node : nodes) {
    if (!list.empty()) list += ", ";
    list += "node " + std::to_string(node.node) + " (" + ToUtf8(text::TrimRight(node.caller)) + ")";
  }
  return list;
}

// Refuses a change of record n while a call is on it.
void RefuseIfInCall(const DataFile& players, int64_t n, const PlayerRecord& player) {
  for (const records::NodeEntry& node : records::LiveNodes(AdminClock())) {
    if (records::FindPlayer(players, node.caller).n == n) {
      Fail(ToUtf8(NameOf(player)) + " is in a call on node " + std::to_string(node.node) +
               "; try again when the call has ended",
           InCall);
    }
  }
}

// The player NAME names, found under the lock the caller holds.
int64_t Require(const DataFile& players, const std::string& typed, PlayerRecord& player) {
  if (typed.empty()) Fail("no player name given", Usage);
  WholeRecords(players);
  records::FoundPlayer found = records::FindPlayer(players, FromUtf8(typed));
  if (found.n == 0) Fail(typed + ": no such player this month");
  player = found.player;
  return found.n;
}

std::optional<double> ParseNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || at != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

double ParseMoney(const std::string& text, bool zeroAllowed) {
  auto value = ParseNumber(text);
  if (!value || *value < 0 || *value > MaxMoney || (!zeroAllowed && *value == 0)) {
    Fail("bad amount " + text + ": give " + (zeroAllowed ? "0" : "more than 0") + " to 1000000000000000, as in 4242 or 4242.50");
  }
  // -0 is stored as 0, not as a negative zero.
  return *value == 0 ? 0.0 : *value;
}

// The turns of a day, and the number of the next turn once all are used.
constexpr int TurnsPerDay = 20;
constexpr int LastTurnNumber = TurnsPerDay + 1;

int16_t ParseTurn(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || at != end || value < 1 || value > LastTurnNumber) {
    Fail("bad turn number " + text + ": give the number of the player's next turn today, 1 to " +
         std::to_string(LastTurnNumber) + " (1: no turn used; " + std::to_string(LastTurnNumber) + ": all " +
         std::to_string(TurnsPerDay) + " used)");
  }
  return static_cast<int16_t>(value);
}

bool DigitsAt(const std::string& text, size_t at, size_t count) {
  for (size_t k = at; k < at + count; ++k) {
    if (k >= text.size() || text[k] < '0' || text[k] > '9') return false;
  }
  return true;
}

std::string ParseDate(const std::string& text) {
  bool shaped = text.size() == 10 && DigitsAt(text, 0, 2) && text[2] == '-' && DigitsAt(text, 3, 2) &&
                text[5] == '-' && DigitsAt(text, 6, 4);
  if (shaped) {
    int month = std::stoi(text.substr(0, 2));
    int day = std::stoi(text.substr(3, 2));
    int year = std::stoi(text.substr(6, 4));
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] + (month == 2 && leap ? 1 : 0)) return text;
  }
  Fail("bad date " + text + ": give MM-DD-YYYY, as in 06-15-1995");
}

std::string Today() { return AdminClock().Today(); }

// Whether a name is one of the door's configuration files: a .CFG other
// than the league's.
bool IsDoorConfig(const std::string& name) {
  const std::string upper = text::UpperAscii(name);
  return upper.size() > 4 && upper.ends_with(".CFG") && upper != "LEAGUE.CFG";
}

// The door's configuration file that velko-admin reads here: the first of
// them (VELKO.CFG, VELKO1.CFG, ..., by name) that names a board in line 1;
// its lines, or none.
std::vector<std::string> DoorConfigLines() {
  std::vector<std::string> names = platform::DirectoryNames(".");
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsDoorConfig(name)) continue;
    std::optional<std::string> contents;
    constexpr size_t MostConfigBytes = 64 * 1024;
    if (!platform::ReadPlainFile(name, MostConfigBytes, contents) || !contents) continue;
    std::vector<std::string> lines = text::SplitLines(*contents);
    if (!lines.empty() && !text::Trim(lines[0]).empty()) return lines;
  }
  return {};
}

// The board's name, as the door signs the bulletins with it; empty when no
// configuration here names one.
std::string BoardName() {
  std::vector<std::string> lines = DoorConfigLines();
  return lines.empty() ? "" : lines[0];
}

// A change the bulletins show: SCORES.TXT, SCORES.ANS and SCORES.HTM are
// written again, as at the end of a call. The change stands either way;
// a bulletin that cannot be written is said, and fails the command.
int WithBulletins(int status) {
  std::vector<std::string> failed = bulletins::WriteBulletins(BoardName(), AdminClock());
  for (const std::string& why : failed) {
    std::fprintf(stderr, "velko-admin: %s; the change is made, but the bulletins show the files as they were\n",
                 ToUtf8(why).c_str());
  }
  return failed.empty() ? status : Failed;
}

std::string PlayerJson(const char* key, int64_t number, const PlayerRecord& p) {
  return std::string("{\"") + key + "\":" + std::to_string(number) + ",\"name\":" + JsonString(NameOf(p)) +
         ",\"bank\":" + JsonNumber(p.Bank) + ",\"turn\":" + std::to_string(p.Turn) +
         ",\"lastPlayed\":" + JsonString(text::TrimRight(p.LastPlayed)) + "}";
}

std::string Column(const std::string& text, size_t width, bool right = false) {
  // Widths count characters as the terminal shows them, not UTF-8 bytes.
  size_t shown = 0;
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;
  std::string pad(width > shown ? width - shown : 0, ' ');
  return right ? pad + text : text + pad;
}

std::string PlayerLine(int64_t number, const PlayerRecord& p) {
  return Column(std::to_string(number), 6, true) + "  " + Column(ToUtf8(records::Field(p.Name, records::NameWidth)), 23) +
         "  " + Column(Money(p.Bank), 15, true) + "  " + Column(std::to_string(p.Turn), 5, true) + "  " +
         ToUtf8(text::TrimRight(p.LastPlayed));
}

void PrintPlayers(const Command& command, const char* key, const std::vector<std::pair<int64_t, PlayerRecord>>& rows) {
  if (command.json) {
    std::string out = "{\"players\":[";
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) out += ',';
      out += PlayerJson(key, rows[i].first, rows[i].second);
    }
    std::printf("%s]}\n", out.c_str());
    return;
  }
  std::string title = std::string(command.all ? "Record" : " Place") + "  " + Column("Name", 23) + "  " +
                      Column("Bank", 15, true) + "   Turn  Last played";
  std::printf("%s\n", title.c_str());
  for (const auto& [number, player] : rows) std::printf("%s\n", PlayerLine(number, player).c_str());
}

// TAVRO's bank file, record 1 read whole, or a failure.
double WholeBank(const DataFile& bank) {
  if (bank.Size() != static_cast<int64_t>(records::BankRecordLength)) {
    Fail("BANK.DAT is damaged: it holds " + std::to_string(bank.Size()) + " bytes, not 8");
  }
  return records::ReadBank(bank);
}

}  // namespace

bool TraceOn() {
  std::vector<std::string> lines = DoorConfigLines();
  return lines.size() > 6 && text::UpperAscii(text::Trim(lines[6])) == "TRACE";
}

int Players(const Command& command) {
  if (command.words.size() != 1) Fail("players takes no arguments besides --all", Usage);
  std::vector<std::pair<int64_t, PlayerRecord>> rows;
  Locked(records::PlayersFile, PlayerRecordLength, Access::Shared, [&](DataFile& players) {
    int64_t count = WholeRecords(players);
    if (command.all) {
      int64_t n = 0;
      for (PlayerRecord& p : records::AllPlayers(players)) rows.emplace_back(++n, std::move(p));
    } else {
      records::Ranking ranking = records::RichestPlayers(players, count);
      int64_t place = 0;
      for (PlayerRecord& p : ranking.richest) rows.emplace_back(++place, std::move(p));
    }
    return 0;
  });
  PrintPlayers(command, command.all ? "record" : "place", rows);
  return Ok;
}

int Set(const Command& command) {
  const auto& w = command.words;
  if (w.size() != 4) Fail("give set NAME bank AMOUNT, set NAME turns N or set NAME date MM-DD-YYYY", Usage);
  const std::string& field = w[2];
  const std::string& value = w[3];
  // The value is checked before any file is touched.
  double bank = 0;
  int16_t turn = 0;
  std::string date;
  if (field == "bank") {
    bank = ParseMoney(value, true);
  } else if (field == "turns") {
    turn = ParseTurn(value);
  } else if (field == "date") {
    date = ParseDate(value);
  } else {
    Fail("unknown field " + field + ": give bank, turns or date", Usage);
  }
  PlayerRecord player;
  int64_t n = Locked(records::PlayersFile, PlayerRecordLength, Access::Exclusive, [&](DataFile& players) {
    int64_t at = Require(players, w[1], player);
    RefuseIfInCall(players, at, player);
    if (field == "bank") player.Bank = bank;
    if (field == "turns") player.Turn = turn;
    if (field == "date") player.LastPlayed = date;
    records::WritePlayer(players, at, player);
    return at;
  });
  if (command.json) {
    std::printf("%s\n", PlayerJson("record", n, player).c_str());
  } else {
    std::printf("%s: bank %s, turn %d, last played %s\n", ToUtf8(NameOf(player)).c_str(), Money(player.Bank).c_str(),
                player.Turn, ToUtf8(text::TrimRight(player.LastPlayed)).c_str());
  }
  return WithBulletins(Ok);
}

int Delete(const Command& command) {
  if (command.words.size() != 2) Fail("give delete NAME", Usage);
  PlayerRecord player;
  int64_t left = Locked(records::PlayersFile, PlayerRecordLength, Access::Exclusive, [&](DataFile& players) {
    int64_t n = Require(players, command.words[1], player);
    RefuseIfInCall(players, n, player);
    // The file is replaced whole: a call in progress would write its next
    // bet into the file it has open, the old one, and lose it.
    std::vector<records::NodeEntry> calls = records::LiveNodes(AdminClock());
    if (!calls.empty()) {
      Fail("no record is deleted while a call is in progress: " + NodeList(calls) + "; try again when it has ended",
           InCall);
    }
    return records::DeletePlayer(players, n);
  });
  if (command.json) {
    std::printf("{\"deleted\":%s,\"players\":%lld}\n", JsonString(NameOf(player)).c_str(), static_cast<long long>(left));
  } else {
    std::printf("%s deleted; %lld player%s left\n", ToUtf8(NameOf(player)).c_str(), static_cast<long long>(left),
                left == 1 ? "" : "s");
  }
  return WithBulletins(Ok);
}

int Bank(const Command& command) {
  const auto& w = command.words;
  if (w.size() > 2) Fail("give bank or bank AMOUNT", Usage);
  std::optional<double> amount;
  if (w.size() == 2) amount = ParseMoney(w[1], false);
  // The doors add their changes to the value on disk, as this sets it, so
  // a node in the middle of a bet keeps the sysop's value.
  double value = Locked(records::BankFile, records::BankRecordLength, amount ? Access::Exclusive : Access::Shared,
                        [&](DataFile& bank) {
                          double now = WholeBank(bank);
                          if (amount) records::WriteBank(bank, *amount);
                          return amount.value_or(now);
                        });
  if (command.json) {
    std::printf("{\"bank\":%s}\n", JsonNumber(value).c_str());
  } else {
    std::printf("TAVRO's bank: %s\n", Money(value).c_str());
  }
  return amount ? WithBulletins(Ok) : Ok;
}

int Winner(const Command& command) {
  if (command.words.size() != 1) Fail("winner takes no arguments", Usage);
  records::WinnerRecord winner =
      Locked(records::WinnerFile, records::WinnerRecordLength, Access::Shared, [](DataFile& file) {
        if (file.Size() != static_cast<int64_t>(records::WinnerRecordLength)) {
          Fail("TAVROWIN.DAT is damaged: it holds " + std::to_string(file.Size()) + " bytes, not 33");
        }
        return records::ReadWinner(file);
      });
  std::string name = text::TrimRight(winner.Name);
  std::string date = text::TrimRight(winner.Date);
  if (command.json) {
    // Before anybody has won, the record holds a text in the name's place
    // and the day it was made: no name for a script to take for a player.
    std::string shownName = records::NobodyHasWon(winner) ? "null" : JsonString(name);
    std::printf("{\"name\":%s,\"date\":%s}\n", shownName.c_str(), JsonString(date).c_str());
  } else {
    std::printf("%s %s\n", ToUtf8(name).c_str(), ToUtf8(date).c_str());
  }
  return Ok;
}

int MonthEnd(const Command& command) {
  if (command.words.size() != 1) Fail("month-end takes no arguments", Usage);
  RequireFile(records::PlayersFile);
  records::MonthEnd result = records::EndMonthNow(Today());
  std::string best = records::LastMonthLine();
  bool finished = result == records::MonthEnd::Finished;
  if (command.json) {
    std::printf("{\"ended\":true,\"finishedInterrupted\":%s,\"lastMonth\":%s}\n", finished ? "true" : "false",
                JsonString(text::Trim(best)).c_str());
  } else {
    if (finished) std::printf("A month's end cut short earlier has been finished; it ended the month.\n");
    else std::printf("The month has ended; PLAYERS.DAT is empty.\n");
    std::printf("Last month's high scorer: %s\n", ToUtf8(text::Trim(best)).c_str());
  }
  return WithBulletins(Ok);
}

int Nodes(const Command& command) {
  if (command.words.size() != 1) Fail("nodes takes no arguments", Usage);
  std::vector<records::NodeEntry> nodes = records::LiveNodes(AdminClock());
  // The bank as it stands on disk now; the node file's is the one of the
  // call's last turn.
  if (platform::FindFile(records::PlayersFile)) {
    Locked(records::PlayersFile, PlayerRecordLength, Access::Shared, [&](DataFile& players) {
      for (records::NodeEntry& node : nodes) {
        records::FoundPlayer found = records::FindPlayer(players, node.caller);
        if (found.n > 0) node.bank = found.player.Bank;
      }
    });
  }
  if (command.json) {
    std::string out = "{\"nodes\":[";
    for (size_t i = 0; i < nodes.size(); ++i) {
      const auto& n = nodes[i];
      out += std::string(i ? "," : "") + "{\"node\":" + std::to_string(n.node) + ",\"caller\":" + JsonString(n.caller) +
             ",\"minutesLeft\":" + std::to_string(n.minutesLeft) + ",\"bank\":" + JsonNumber(n.bank) + "}";
    }
    std::printf("%s]}\n", out.c_str());
    return Ok;
  }
  if (nodes.empty()) {
    std::printf("No call in progress.\n");
    return Ok;
  }
  std::printf("  Node  %s  Minutes left  %s\n", Column("Caller", 23).c_str(), Column("Bank", 15, true).c_str());
  for (const auto& n : nodes) {
    std::printf("%6d  %s  %12d  %s\n", n.node, Column(ToUtf8(n.caller), 23).c_str(), n.minutesLeft,
                Column(Money(n.bank), 15, true).c_str());
  }
  return Ok;
}

}  // namespace admin
