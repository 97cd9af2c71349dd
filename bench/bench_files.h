#pragma once
// Scratch directories and game files for the bench programs.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "records/codec.h"
#include "records/game_files.h"
#include "tests/support/temp_dir.h"

namespace bench {

// The tests' scratch directory, used by path (the benchmarks never change
// their working directory).
struct TempDir : testing_support::TempDir {
  TempDir() : testing_support::TempDir(Stay, "bench") {}
};

inline void WriteFile(const std::string& path, const std::string& contents) { TempDir::Write(path, contents); }
inline std::string ReadFile(const std::string& path) { return TempDir::Read(path); }

// PLAYERS.DAT with count players of the month of today (mm-dd-yyyy), who
// last played on the 10th to the 15th with random banks, and NUMONTH.DAT
// naming that month, so no month's end runs.
inline void WritePlayers(const std::string& dir, int count, const std::string& today) {
  std::mt19937 random(1);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(count) * records::PlayerRecordLength);
  for (int i = 0; i < count; ++i) {
    records::PlayerRecord p{"PLAYER " + std::to_string(i), static_cast<double>(random() % 5000000) / 100,
                            today.substr(0, 3) + "1" + std::to_string(i % 6) + today.substr(5),
                            static_cast<int16_t>(i % 21)};
    bytes += records::EncodePlayer(p);
  }
  WriteFile(dir + "/PLAYERS.DAT", bytes);
  WriteFile(dir + "/NUMONTH.DAT", today.substr(0, 3) + "01" + today.substr(5) + "\r\n");
}

}  // namespace bench
