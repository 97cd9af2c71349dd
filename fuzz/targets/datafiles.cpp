// The game's data files of any length and content: opened, reloaded,
// saved, ranked, and through the month's end. Whatever they held, the
// caller's record on disk is the one in memory, PLAYERS.DAT stays whole
// records, and TAVRO's bank is a positive number.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "door/door.h"
#include "fuzz/targets.h"
#include "fuzz/targets/harness.h"
#include "game/rankings.h"
#include "tests/support/fake_platform.h"
#include "records/codec.h"
#include "records/game_files.h"
#include "text/text.h"

namespace fuzz {

namespace {

using records::PlayerRecordLength;

// The dates of a call inside the month that NUMONTH.DAT's seeds name, and
// of one in the month after.
constexpr char SameMonth[] = "06-15-1995";
constexpr char NextMonth[] = "07-02-1995";

// Big enough for a month of many players, small enough to stay fast.
constexpr size_t MaxPlayersBytes = 600 * PlayerRecordLength;

struct Flags {
  bool newMonth, nameFromFile, noPlayers, noBank, noWinner, noMonth, noLastMonth, keyAtWinnerBox;
};

Flags FlagsFrom(uint8_t b) {
  return {bool(b & 0x01), bool(b & 0x02), bool(b & 0x04), bool(b & 0x08),
          bool(b & 0x10), bool(b & 0x20), bool(b & 0x40), bool(b & 0x80)};
}

// Money changes a call may make, from one byte.
double Change(uint8_t b) {
  static constexpr double changes[] = {0, 1, -1, 1000, -1000, 0.5, -10000, 1e9, -1e9, 1e300, -1e300, 12345.67};
  return changes[b % std::size(changes)];
}

std::string PlayerBytes(const std::string& all, int64_t n) {
  size_t at = static_cast<size_t>(n - 1) * PlayerRecordLength;
  return at < all.size() ? all.substr(at, PlayerRecordLength) : std::string();
}

void CheckPlayerOnDisk(const records::GameFiles& files) {
  std::string all = ReadFile("PLAYERS.DAT");
  FUZZ_CHECK(files.RecordNo >= 1 && files.RecordNo <= files.PlayerCount, "the caller's record is a record");
  FUZZ_CHECK(PlayerBytes(all, files.RecordNo) == records::EncodePlayer(files.Player),
             "the caller's record on disk is the one in memory");
}

void CheckBank(const records::GameFiles& files) {
  std::string bank = ReadFile("BANK.DAT");
  FUZZ_CHECK(bank.size() >= records::BankRecordLength, "BANK.DAT holds its record");
  double onDisk = records::DecodeBank(bank.substr(0, records::BankRecordLength));
  double inMemory = files.TavroBank();
  FUZZ_CHECK(std::memcmp(&onDisk, &inMemory, sizeof onDisk) == 0, "TAVRO's bank on disk is the one in memory");
}

// Would the month check end the month? Only when a players file counts a
// record: a new game starts its month instead.
bool MonthEnds(const std::string& numonth, bool numonthThere, size_t playersBytes, const std::string& today) {
  if (!numonthThere || records::RecordCount(static_cast<int64_t>(playersBytes), PlayerRecordLength) < 1) {
    return false;
  }
  for (const std::string& line : text::SplitLines(numonth)) {
    if (line.substr(0, 2) != today.substr(0, 2)) return true;
  }
  return false;
}

struct Seed {
  std::string name, players, bank, winner, month, lastMonth;
};

void PlaceFiles(const Flags& f, const Seed& seed) {
  if (!f.noPlayers) WriteFile("PLAYERS.DAT", seed.players);
  if (!f.noBank) WriteFile("BANK.DAT", seed.bank);
  if (!f.noWinner) WriteFile("TAVROWIN.DAT", seed.winner);
  if (!f.noMonth) WriteFile("NUMONTH.DAT", seed.month);
  if (!f.noLastMonth) WriteFile("LMNTHWIN.DAT", seed.lastMonth);
}

void OpenAndCheck(records::GameFiles& files, const Flags& f, const Seed& seed, const std::string& today) {
  size_t playersBefore = f.noPlayers ? 0 : seed.players.size();
  bool ends = MonthEnds(seed.month, !f.noMonth, playersBefore, today);
  files.SetDateParts();
  files.OpenGameFiles(seed.name);

  size_t players = ReadFile("PLAYERS.DAT").size();
  if (playersBefore % PlayerRecordLength == 0) {
    FUZZ_CHECK(players % PlayerRecordLength == 0, "PLAYERS.DAT stays whole records");
  }
  CheckPlayerOnDisk(files);
  FUZZ_CHECK(files.Player.LastPlayed == today, "the caller has played today");
  FUZZ_CHECK(files.TavroBank() > 0, "TAVRO's bank starts above 0");
  CheckBank(files);
  FUZZ_CHECK(FileThere("TAVROWIN.DAT") && FileThere("LMNTHWIN.DAT"), "the text files are made");
  if (f.noWinner) {
    FUZZ_CHECK(ReadFile("TAVROWIN.DAT").size() == records::WinnerRecordLength, "a new TAVROWIN.DAT is one record");
  }
  if (ends) {
    FUZZ_CHECK(players == PlayerRecordLength, "the month's end leaves only the caller");
    FUZZ_CHECK(files.TavroBank() == records::StartingBank && files.Player.Bank == records::StartingBank,
               "the month's end starts the money again");
    FUZZ_CHECK(ReadFile("NUMONTH.DAT") == today + "\r\n", "the new month starts today");
  } else {
    FUZZ_CHECK(players >= playersBefore, "without a month's end no player is lost");
  }
}

void PlayAndCheck(door::Door& kit, records::GameFiles& files, Bytes& in, bool wholeRecords) {
  files.ReloadRecords();
  CheckPlayerOnDisk(files);
  files.Player.Bank += Change(in.Byte());
  files.SavePlayer();
  CheckPlayerOnDisk(files);
  files.AddToTavroBank(Change(in.Byte()));
  CheckBank(files);

  std::vector<records::PlayerRecord> all = files.ReadAllPlayers();
  FUZZ_CHECK(static_cast<int64_t>(all.size()) == files.PlayerCount, "every record on disk is read");
  game::ShowRankings(kit, files);
  game::WriteBulletins(kit);
  FUZZ_CHECK(FileThere("SCORES.TXT"), "the rankings bulletin is written");
  // A name or date may hold line ends only when the file was damaged.
  bool plainNames = std::all_of(all.begin(), all.end(), [](const records::PlayerRecord& p) {
    return (p.Name + p.LastPlayed).find_first_of("\r\n") == std::string::npos;
  });
  if (plainNames) {
    FUZZ_CHECK(text::SplitLines(ReadFile("SCORES.TXT")).size() <= 5 + 20 + 3, "the bulletin lists at most 20");
  }
  // Whatever the names and dates hold, the web page has one row a player
  // shown, its own markup only, and no control byte.
  std::string page = ReadFile("SCORES.HTM");
  size_t rows = 0;
  for (size_t at = page.find("<tr>"); at != std::string::npos; at = page.find("<tr>", at + 1)) ++rows;
  FUZZ_CHECK(rows == (all.empty() ? 0 : std::min<size_t>(all.size(), 20) + 1), "the web bulletin's rows are the players");
  FUZZ_CHECK(std::none_of(page.begin(), page.end(), [](char c) { return c != '\n' && text::IsControlByte(c); }),
             "the web bulletin holds no control byte");
  if (wholeRecords) {
    FUZZ_CHECK(ReadFile("PLAYERS.DAT").size() % PlayerRecordLength == 0, "PLAYERS.DAT stays whole records");
  }
  CheckPlayerOnDisk(files);
}

}  // namespace

// Input: flags, the name's length, the lengths of the file slices, two
// money changes, then the slices: name, PLAYERS.DAT, BANK.DAT,
// TAVROWIN.DAT, NUMONTH.DAT, LMNTHWIN.DAT.
void RunDataFiles(const uint8_t* data, size_t size) {
  ClearWorkDir();
  Bytes in(data, size);
  Flags f = FlagsFrom(in.Byte());
  uint8_t nameLength = in.Byte();
  size_t playersLength = std::min<size_t>(in.Word(), MaxPlayersBytes);
  uint8_t bankLength = in.Byte(), winnerLength = in.Byte(), monthLength = in.Byte(), lastLength = in.Byte();
  std::string_view changeBytes = in.Take(2);
  Bytes changes(reinterpret_cast<const uint8_t*>(changeBytes.data()), changeBytes.size());
  Seed seed;
  seed.name = in.Take(nameLength % 64);
  seed.players = in.Take(playersLength);
  seed.bank = in.Take(bankLength);
  seed.winner = in.Take(winnerLength);
  seed.month = in.Take(monthLength);
  seed.lastMonth = in.Take(lastLength);
  if (f.nameFromFile && seed.players.size() >= records::NameWidth) {
    // A caller who is in the file already, by the name field as stored.
    size_t records = seed.players.size() / PlayerRecordLength;
    size_t n = records > 0 ? nameLength % records : 0;
    seed.name = text::TrimRight(seed.players.substr(n * PlayerRecordLength, records::NameWidth));
  }
  PlaceFiles(f, seed);

  platform::FakePlatform fake;
  fake.clock.today = f.newMonth ? NextMonth : SameMonth;
  door::Door kit(fake.platform);
  OpenDoorByHand(kit);
  if (f.keyAtWinnerBox) fake.line.Type("\r");

  bool wholeRecords = (f.noPlayers ? 0 : seed.players.size()) % PlayerRecordLength == 0;
  records::GameFiles files(kit.Platform().clock);
  files.OnMonthEnd = game::MonthEndScreen(kit);
  try {
    OpenAndCheck(files, f, seed, fake.clock.today);
    PlayAndCheck(kit, files, changes, wholeRecords);
    game::ShowLastMonthWinner(kit, files);
    FUZZ_CHECK(f.keyAtWinnerBox, "the winner box waits for a key");
  } catch (const door::ProgramEnd&) {
    FUZZ_CHECK(!f.keyAtWinnerBox, "only a dropped carrier ends the winner box's wait");
  } catch (const records::DataFileError& e) {
    CheckFailed(("a data file of the scratch directory failed: " + e.file + ": " + e.what).c_str(), __FILE__,
                __LINE__);
  }
  files.CloseGameFiles();
}

}  // namespace fuzz
