#pragma once
// The one table every bench program adds its rows to: each figure beside
// its peer measured in the same run, the target, and whether it is met.
// `tools/bench-table` prints the header once and runs the programs with
// --rows; a program run alone prints the header itself.
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

enum class Verdict { None, Met, Missed };

struct Row {
  std::string Figure;
  std::string Value;
  std::string Peer;    // the reference measured in the same run, or "-"
  std::string Target;  // "-" when there is none
  Verdict Met = Verdict::None;
};

inline void PrintHeader() {
  std::printf("| Figure | velko | Peer (same run) | Target | Met |\n");
  std::printf("| --- | --- | --- | --- | --- |\n");
}

inline void PrintRow(const Row& row) {
  const char* met = row.Met == Verdict::Met ? "yes" : row.Met == Verdict::Missed ? "**no**" : "-";
  std::printf("| %s | %s | %s | %s | %s |\n", row.Figure.c_str(), row.Value.c_str(), row.Peer.c_str(),
              row.Target.c_str(), met);
  std::fflush(stdout);
}

inline Verdict Check(bool met) { return met ? Verdict::Met : Verdict::Missed; }

// printf into a std::string, for the table's cells.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// A program run by hand prints the header; `tools/bench-table` asks for
// the rows alone.
inline void StartTable(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0) return;
  }
  PrintHeader();
}

}  // namespace bench
