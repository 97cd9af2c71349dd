// Start-up (OpenGameFiles) and the rankings (ShowRankings, and the
// bulletins written from it) against a players file of 100,000 players, in this
// process with the fake platform (its clock says 06-15-1995).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_table.h"
#include "door/door.h"
#include "game/rankings.h"
#include "tests/support/fake_platform.h"
#include "records/game_files.h"

namespace {

// Builds the players file in a temporary directory, makes that the working directory, and times
// each operation through Measure, which calls Time and prints one table row. The start-up rows get
// a new Node before every run, outside the timed part. The later rows share one Node that has
// already been opened, so they depend on the OpenGameFiles call before them.
constexpr int Players = 100000;
constexpr int Runs = 30;
constexpr double TargetMs = 30;

struct Node {
  Node() {
    door.info.GraphicsMode = terminal::GraphicsMode::Ansi;
    door.info.LineOpen = true;
    door.Screen().LocalScreenInit();
    door.Screen().SetWindow(1, 1, 80, 23);
    files.SetDateParts();
    files.OnMonthEnd = game::MonthEndScreen(door);
  }
  // Declaration order matters: door is built from fake.platform and files from the door's platform
  // clock, so each must exist before the next and is destroyed after it.
  platform::FakePlatform fake;
  door::Door door{fake.platform};
  records::GameFiles files{door.Platform().clock};
};

// Median and fastest of the runs, in milliseconds.
std::pair<double, double> Time(const std::function<void()>& setup, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < Runs; ++i) {
    // Runs before the clock starts, so building a Node is not counted in the figure.
    setup();
    auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // With 30 runs the index is 15, the 16th fastest time, so the upper of the two middle values
  // stands as the median.
  return {ms[ms.size() / 2], ms.front()};
}

// The peer of every row: the players file read whole into memory.
double ReadFileMs = 0;

void Measure(const char* what, double target, const std::function<void()>& setup, const std::function<void()>& run) {
  auto [median, fastest] = Time(setup, run);
  std::fprintf(stderr, "records: %s median %.2f ms, fastest %.2f ms\n", what, median, fastest);
  bench::Row row{bench::Format("%s, %d players, median of %d", what, Players, Runs),
                 bench::Format("%.2f ms", median), "-", "-", bench::Verdict::None};
  // A target of 0 marks a row shown for information: its peer and target stay "-" and no verdict
  // is checked.
  if (target > 0) {
    row.Peer = bench::Format("reading PLAYERS.DAT whole %.2f ms", ReadFileMs);
    row.Target = bench::Format("< %.0f ms", target);
    row.Met = bench::Check(median < target);
  }
  bench::PrintRow(row);
}

}  // namespace

int main(int argc, char** argv) {
  bench::StartTable(argc, argv);
  bench::TempDir dir;
  auto old = std::filesystem::current_path();
  // PLAYERS.DAT is opened below by its bare name, which resolves against this directory.
  std::filesystem::current_path(dir.Path());
  bench::WritePlayers(dir.Path(), Players, "06-15-1995");
  std::fprintf(stderr, "records: %d players, PLAYERS.DAT %ju bytes\n", Players,
               static_cast<uintmax_t>(std::filesystem::file_size("PLAYERS.DAT")));

  // Must come before the first Measure with a target, which prints this figure as its peer.
  ReadFileMs = Time([] {}, [] { (void)bench::ReadFile("PLAYERS.DAT"); }).first;

  std::unique_ptr<Node> node;
  auto fresh = [&] { node = std::make_unique<Node>(); };
  Measure("`OpenGameFiles`, the last player", TargetMs, fresh, [&] { node->files.OpenGameFiles("PLAYER 99999"); });
  // The counter lives in the closure and carries over between runs, giving NEWCOMER 0 to NEWCOMER
  // 29, so no run asks for a name an earlier one used.
  Measure("`OpenGameFiles`, a new player", TargetMs, fresh,
          [&, n = 0]() mutable { node->files.OpenGameFiles("NEWCOMER " + std::to_string(n++)); });
  fresh();
  node->files.OpenGameFiles("PLAYER 1");
  Measure("`ShowRankings` (screen and SCORES.TXT)", TargetMs, [] {}, [&] {
    // As a call's end: the screen, then the bulletins from what it showed.
    records::Ranking shown = game::ShowRankings(node->door, node->files);
    game::WriteBulletins(node->door, &shown);
  });
  Measure("`ReadAllPlayers`", 0, [] {}, [&] { (void)node->files.ReadAllPlayers(); });
  Measure("`ReloadRecords` (every turn)", 0, [] {}, [&] { node->files.ReloadRecords(); });

  node.reset();
  std::filesystem::current_path(old);
  return 0;
}
