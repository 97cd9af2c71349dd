#include "records/game_files.h"

// Placeholder until the data files land.
namespace records {

struct GameFiles::Impl {};

GameFiles::GameFiles(door::Door& door) : door_(door), impl_(new Impl) {}
GameFiles::~GameFiles() { delete impl_; }
void GameFiles::SetDateParts() {}
void GameFiles::OpenGameFiles(const std::string&) {}
void GameFiles::ReloadRecords() {}
void GameFiles::SavePlayer() {}
void GameFiles::SaveTavroBank() {}
double GameFiles::TakeTavroBank() { return 0; }
void GameFiles::SaveWinner() {}
std::vector<PlayerRecord> GameFiles::ReadAllPlayers() { return {}; }
void GameFiles::CloseGameFiles() {}
void GameFiles::MonthlyRollover() {}
void GameFiles::ShowRankings() {}
void GameFiles::ShowLastMonthWinner() {}
void QuickSortByBank(std::vector<PlayerRecord>&, size_t, size_t) {}
std::string MoneyField(double, int) { return {}; }

}  // namespace records
