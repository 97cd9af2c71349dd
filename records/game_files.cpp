#include "records/game_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "platform/invariant.h"
#include "platform/storage/files.h"
#include "records/internal/game_files.h"

namespace records {

namespace {

// The first line LMNTHWIN.DAT ever holds.
constexpr char NewGameLine[] = "\xFE NEW GAME INITIATED - NO RECORDS! \xFE";

}  // namespace

double AddMoney(double money, double change) {
  double sum = money + change;
  if (std::isinf(sum) && std::isfinite(money) && std::isfinite(change)) {
    return std::copysign(std::numeric_limits<double>::max(), sum);
  }
  return sum;
}

int32_t Count32(int64_t count) { return static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX)); }

bool NobodyHasWon(const WinnerRecord& winner) {
  return std::string_view(winner.Name).substr(0, sizeof NoWinnerYet - 1) == NoWinnerYet;
}

GameFiles::GameFiles(platform::Clock& clock) : clock_(clock), impl_(std::make_unique<Impl>()) {}
GameFiles::~GameFiles() = default;

std::string GameFiles::Today() { return clock_.Today(); }

void GameFiles::Tell(MonthEndStep step) {
  if (OnMonthEnd) OnMonthEnd(step);
}

void GameFiles::SetDateParts() { MonthNumber = Today().substr(0, 2); }

namespace {
// The data files a call opens, in the order of the look at them.
constexpr const char* DataFiles[] = {PlayersFile, BankFile, WinnerFile, MonthFile, LastMonthFile};
constexpr size_t LastMonthAt = 4, MonthAt = 3, WinnerAt = 2;

// The octal digits of a mode, for the log.
std::string Octal(unsigned mode) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04o", mode & 07777);
  return digits;
}

std::string TakenFromOthers(const std::string& file, unsigned was) {
  return file + ": others than the door's user and group could open it (mode " + Octal(was) + "); made " +
         Octal(was & 07770);
}
}  // namespace

// Each data file looked at once: two that are one file (a link a sysop
// made by mistake) would write each other's records and wait on their own
// locks, and a text file of the door's user's that others may open loses
// their bits (the record files lose theirs when they are opened).
void GameFiles::LookAtDataFiles(bool (&present)[std::size(DataFiles)]) {
  std::optional<platform::FoundFile> found[std::size(DataFiles)];
  for (size_t i = 0; i < std::size(DataFiles); ++i) {
    found[i] = platform::LookUpFile(DataFiles[i]);
    present[i] = found[i].has_value();
    for (size_t k = 0; present[i] && k < i; ++k) {
      if (present[k] && found[k]->id == found[i]->id) {
        throw DataFileError{found[i]->path, std::string("is the same file as ") + DataFiles[k]};
      }
    }
  }
  for (size_t i : {MonthAt, LastMonthAt}) {
    if (!present[i]) continue;
    if (auto was = platform::KeepFromOthers(*found[i])) Tell(TakenFromOthers(found[i]->path, *was));
  }
}

void GameFiles::Opened(const DataFile& file) {
  if (auto was = file.ModeTakenFrom()) Tell(TakenFromOthers(file.Path(), *was));
}

void GameFiles::Tell(const std::string& notice) {
  if (OnNotice) OnNotice(notice);
}

void GameFiles::OpenGameFiles(const std::string& callerName) {
  impl_->callerName = callerName;
  if (MonthNumber.empty()) SetDateParts();
  bool present[std::size(DataFiles)];
  LookAtDataFiles(present);
  OpenPlayersAndBank();
  if (!present[LastMonthAt]) CreateFileIfAbsent(LastMonthFile, TextLine(NewGameLine));
  if (!present[MonthAt]) CreateFileIfAbsent(MonthFile, TextLine(Today()));
  MonthlyRollover();
  if (!present[WinnerAt]) CreateFileIfAbsent(WinnerFile, EncodeWinner({Field(NoWinnerYet, NameWidth), Today()}));
  impl_->winner.Open();
  Opened(impl_->winner);
  std::string record = impl_->winner.ReadRecord(1);
  if (record.size() == WinnerRecordLength) Winner = DecodeWinner(record);
}

// Start-up up to the bank: also run again when another node's month's end
// replaced the files under this call.
void GameFiles::OpenPlayersAndBank() {
  impl_->players.Open();
  Opened(impl_->players);
  // A new game never starts with a month's end.
  if (RecordCount(impl_->players.Size(), PlayerRecordLength) < 1) ReplaceFile(MonthFile, TextLine(Today()));
  JoinPlayers();
  StartBank();
}

namespace {
// The caller's record as the call finds it: a new day gives back the turns,
// and a fresh bank to a player who went broke.
void StampCaller(PlayerRecord& player, bool found, const std::string& callerName, const std::string& today) {
  if (!found) {
    player.Name = Field(callerName, NameWidth);
    player.Bank = StartingBank;
    player.Turn = 1;
  } else if (player.LastPlayed != Field(today, DateWidth)) {
    if (!(player.Bank > 0)) player.Bank = StartingBank;
    player.Turn = 1;
  }
  player.LastPlayed = Field(today, DateWidth);
}
}  // namespace

void GameFiles::JoinPlayers() {
  // The search and the write in one transaction: a new player goes where
  // the file's length says, and no other node adds this caller meanwhile.
  struct Joined {
    int64_t n, count;
  };
  Joined joined = UnderWholeFileLock(impl_->players, Access::Exclusive, [this](DataFile& players) {
    FoundPlayer found = FindPlayer(players, impl_->callerName);
    int64_t count = RecordCount(found.length, PlayerRecordLength);
    VELKO_ASSERT(found.n <= count, "the caller's record is one of the file's");
    int64_t n = found.n > 0 ? found.n : count + 1;
    if (n > INT32_MAX) throw DataFileError{players.Path(), "holds too many records"};
    Player = found.player;
    StampCaller(Player, found.n > 0, impl_->callerName, Today());
    // A caller back on the same day finds his record as it was: nothing
    // to write.
    if (found.n == 0 || EncodePlayer(Player) != found.record) WritePlayer(players, n, Player);
    return Joined{n, std::max(count, n)};
  });
  RecordNo = Count32(joined.n);
  PlayerCount = Count32(joined.count);
}

double GameFiles::ChangeBank(const std::function<double(double)>& next) {
  return tavroBank_ = UpdateBank(impl_->bank, next);
}

void GameFiles::StartBank() {
  impl_->bank.Open();
  Opened(impl_->bank);
  // A missing record reads as 0, and an empty bank starts again.
  ChangeBank([](double value) { return value > 0 ? value : StartingBank; });
}

// A month's end on another node (or a sysop's hand) replaced a file under
// this call: the call goes on with the files the names answer now, and the
// caller joins the new month as any caller would.
void GameFiles::RejoinIfReplaced() {
  if (impl_->winner.IsOpen() && impl_->winner.Replaced()) impl_->winner.Open();
  if (impl_->bank.Replaced()) impl_->bank.Open();
  if (impl_->players.Replaced()) {
    impl_->players.Open();
    JoinPlayers();
  }
}

void GameFiles::ReloadRecords() {
  if (!impl_->players.IsOpen() || !impl_->bank.IsOpen()) return;
  RejoinIfReplaced();
  // A record that is not wholly on disk leaves the copy in memory as it is;
  // the next save writes it back whole.
  if (RecordNo >= 1) {
    std::string record = impl_->players.ReadRecord(RecordNo);
    if (record.size() == PlayerRecordLength) Player = DecodePlayer(record);
  }
  if (impl_->winner.IsOpen()) {
    std::string record = impl_->winner.ReadRecord(1);
    if (record.size() == WinnerRecordLength) Winner = DecodeWinner(record);
  }
  tavroBank_ = DecodeBank(impl_->bank.ReadRecord(1));
}

void GameFiles::SavePlayer() {
  if (!impl_->players.IsOpen() || RecordNo < 1) return;
  impl_->players.WriteRecord(RecordNo, EncodePlayer(Player));
}

double GameFiles::AddToTavroBank(double change) {
  if (!impl_->bank.IsOpen()) return tavroBank_;
  return ChangeBank([change](double value) { return AddMoney(value, change); });
}

double GameFiles::TakeTavroBank() {
  if (!impl_->bank.IsOpen()) return 0;
  double taken = 0;
  ChangeBank([&taken](double value) {
    taken = value;
    return StartingBank;
  });
  return taken;
}

double GameFiles::WinTavroBank() {
  if (!impl_->bank.IsOpen() || !impl_->players.IsOpen() || RecordNo < 1) return TakeTavroBank();
  const DataFile& players = impl_->players;
  return players.UnderLock(players.Offset(RecordNo), PlayerRecordLength, Access::Exclusive, [&] {
    double taken = TakeTavroBank();
    Player.Bank = AddMoney(Player.Bank, taken);
    WritePlayer(players, RecordNo, Player);
    return taken;
  });
}

void GameFiles::SaveWinner() {
  if (!impl_->winner.IsOpen()) return;
  impl_->winner.WriteRecord(1, EncodeWinner(Winner));
}

// The file on disk now, as the rankings read it: the call's own stays as
// it is until its next turn joins a new one.
std::vector<PlayerRecord> GameFiles::ReadAllPlayers() {
  DataFile players{PlayersFile, PlayerRecordLength};
  std::vector<PlayerRecord> all = UnderWholeFileLock(players, Access::Shared, AllPlayers);
  PlayerCount = Count32(static_cast<int64_t>(all.size()));
  return all;
}

void GameFiles::CloseGameFiles() {
  impl_->players.Close();
  impl_->bank.Close();
  impl_->winner.Close();
}

}  // namespace records
