// Start-up (OpenGameFiles) and the rankings (ShowRankings, which also
// writes SCORES.TXT) against a players file of 100,000 players.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/fake_platform.h"
#include "records/codec.h"
#include "records/game_files.h"

namespace {

constexpr int Players = 100000;
constexpr int Runs = 30;

struct Node {
  Node() {
    door.info.GraphicsMode = 1;
    door.info.LineOpen = true;
    door.Screen().LocalScreenInit();
    door.Screen().SetWindow(1, 1, 80, 23);
    files.SetDateParts();
  }
  platform::FakePlatform fake;
  door::Door door{fake.platform};
  records::GameFiles files{door};
};

void WriteFiles() {
  std::mt19937 random(1);
  std::string bytes;
  for (int i = 0; i < Players; ++i) {
    records::PlayerRecord p{"PLAYER " + std::to_string(i), static_cast<double>(random() % 5000000) / 100,
                            "06-1" + std::to_string(i % 6) + "-1995", static_cast<int16_t>(i % 21)};
    bytes += records::EncodePlayer(p);
  }
  std::ofstream("PLAYERS.DAT", std::ios::binary) << bytes;
  std::ofstream("NUMONTH.DAT", std::ios::binary) << "06-01-1995\r\n";
}

// Median and fastest of the runs, in milliseconds.
void Measure(const char* what, const std::function<void()>& setup, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < Runs; ++i) {
    setup();
    auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %7.2f ms   fastest %7.2f ms\n", what, ms[ms.size() / 2], ms.front());
}

}  // namespace

int main() {
  char name[] = "/tmp/velko-bench-XXXXXX";
  std::string dir = mkdtemp(name);
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  WriteFiles();
  std::printf("%d players, PLAYERS.DAT %ju bytes\n", Players,
              static_cast<uintmax_t>(std::filesystem::file_size("PLAYERS.DAT")));

  std::unique_ptr<Node> node;
  auto fresh = [&] { node = std::make_unique<Node>(); };
  Measure("OpenGameFiles, the last player", fresh, [&] { node->files.OpenGameFiles("PLAYER 99999"); });
  Measure("OpenGameFiles, a new player (searched, added)", fresh,
          [&, n = 0]() mutable { node->files.OpenGameFiles("NEWCOMER " + std::to_string(n++)); });
  fresh();
  node->files.OpenGameFiles("PLAYER 1");
  Measure("ShowRankings (screen and SCORES.TXT)", [] {}, [&] { node->files.ShowRankings(); });
  Measure("ReadAllPlayers", [] {}, [&] { (void)node->files.ReadAllPlayers(); });
  Measure("ReloadRecords (one turn)", [] {}, [&] { node->files.ReloadRecords(); });

  node.reset();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  return 0;
}
