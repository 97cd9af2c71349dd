#include "records/game_files.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#include "platform/storage/files.h"
#include "records/game_files_impl.h"

namespace records {

// A caller is matched on the first 23 characters of his name, so a longer
// name finds the record that was stored, cut, for it.
std::string MatchKey(const std::string& callerName) { return callerName.substr(0, NameWidth); }

// A record's Name field begins with key (bytes past its end are zero).
bool NameBeginsWith(std::string_view record, std::string_view key) {
  size_t present = std::min(record.size(), key.size());
  if (present > 0 && std::memcmp(record.data(), key.data(), present) != 0) return false;
  for (size_t k = present; k < key.size(); ++k) {
    if (key[k] != '\0') return false;
  }
  return true;
}

namespace {

// The first line LMNTHWIN.DAT ever holds.
constexpr char NewGameLine[] = "\xFE NEW GAME INITIATED - NO RECORDS! \xFE";

// The first record from the one numbered from on that is the caller's,
// read under a lock the caller holds; found is 0 when there is none.
struct Search {
  int64_t found = 0;
  PlayerRecord player;
  int64_t length = 0;  // the file's length as read
};

Search FindPlayer(const RecordFile& players, int64_t from, int64_t size, std::string_view key) {
  Search search;
  search.length = ScanRecords(players, from, size, [&](int64_t n, std::string_view record) {
    if (!NameBeginsWith(record, key)) return true;
    search.found = n;
    search.player = DecodePlayer(record);
    return false;
  });
  return search;
}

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
// Two data files that are one file (a link a sysop made by mistake) would
// write each other's records and wait on their own locks.
void RefuseSharedDataFiles() {
  const char* names[] = {PlayersFile, BankFile, WinnerFile, MonthFile, LastMonthFile};
  for (size_t i = 0; i < std::size(names); ++i) {
    auto first = platform::FindFile(names[i]);
    for (size_t k = i + 1; first && k < std::size(names); ++k) {
      auto second = platform::FindFile(names[k]);
      if (second && platform::SameFile(*first, *second)) {
        throw DataFileError{*second, std::string("is the same file as ") + names[i]};
      }
    }
  }
}
}  // namespace

void GameFiles::OpenGameFiles(const std::string& callerName) {
  impl_->callerName = callerName;
  if (MonthNumber.empty()) SetDateParts();
  RefuseSharedDataFiles();
  OpenPlayersAndBank();
  CreateFileIfAbsent(LastMonthFile, TextLine(NewGameLine));
  CreateFileIfAbsent(MonthFile, TextLine(Today()));
  MonthlyRollover();
  CreateFileIfAbsent(WinnerFile, EncodeWinner({Field(NoWinnerYet, NameWidth), Today()}));
  impl_->winner.Open();
  std::string record = impl_->winner.ReadRecord(1);
  if (record.size() == WinnerRecordLength) Winner = DecodeWinner(record);
}

// Start-up up to the bank: also run again when another node's month's end
// replaced the files under this call.
void GameFiles::OpenPlayersAndBank() {
  impl_->players.Open();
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
  RecordFile& players = impl_->players;
  const std::string key = MatchKey(impl_->callerName);
  Search search;
  {
    FileLock lock = players.Lock(0, ToEndOfFile, false);
    search = FindPlayer(players, 1, players.Size(), key);
  }
  int64_t count = RecordCount(search.length, PlayerRecordLength);
  int64_t n = search.found;
  if (n > 0) {
    Player = search.player;
    StampCaller(Player, true, impl_->callerName, Today());
    players.WriteRecord(n, EncodePlayer(Player));
  } else {
    // A new player goes where the file's length says under one lock, unless
    // another node added this caller since the search.
    FileLock lock = players.Lock(0, ToEndOfFile, true);
    int64_t size = players.Size();
    int64_t now = RecordCount(size, PlayerRecordLength);
    if (size != search.length) search = FindPlayer(players, count + 1, size, key);
    n = search.found;
    bool found = n > 0;
    if (found) {
      Player = search.player;
    } else {
      n = now + 1;
    }
    if (n > INT32_MAX) throw DataFileError{players.Path(), "holds too many records"};
    StampCaller(Player, found, impl_->callerName, Today());
    players.WriteAt(players.Offset(n), EncodePlayer(Player), players.Offset(n + 1) > size);
    count = std::max(now, n);
  }
  RecordNo = Count32(n);
  PlayerCount = Count32(count);
}

template <class Next>
double GameFiles::ChangeBank(Next next) {
  return tavroBank_ = UpdateBankRecord(impl_->bank, [&](double value, int64_t) { return std::optional<double>(next(value)); });
}

void GameFiles::StartBank() {
  impl_->bank.Open();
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

void GameFiles::SaveWinner() {
  if (!impl_->winner.IsOpen()) return;
  impl_->winner.WriteRecord(1, EncodeWinner(Winner));
}

std::vector<PlayerRecord> GameFiles::ReadAllPlayers() {
  RecordFile& players = impl_->players;
  if (!players.IsOpen()) players.Open();
  FileLock lock = players.Lock(0, ToEndOfFile, false);
  int64_t size = players.Size();
  std::vector<PlayerRecord> all;
  all.reserve(static_cast<size_t>(RecordCount(size, PlayerRecordLength)));
  int64_t length = ScanRecords(players, 1, size, [&all](int64_t, std::string_view record) {
    all.push_back(DecodePlayer(record));
    return true;
  });
  PlayerCount = Count32(RecordCount(length, PlayerRecordLength));
  return all;
}

void GameFiles::CloseGameFiles() {
  impl_->players.Close();
  impl_->bank.Close();
  impl_->winner.Close();
}

}  // namespace records
