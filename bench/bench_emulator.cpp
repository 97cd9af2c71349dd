// Throughput of the local screen emulator beside libvterm on the same
// bytes: ANSI art (the sample files, then many screens in the same style),
// a stream of the door's own screens, and a whole call as the door really
// sent it (bench/corpus/whole-call.ans, made by bench_call --capture). MB/s
// are 10^6 bytes a second. libvterm is fed as an 80 x 25 screen in 8-bit
// mode, so both parse the same single bytes; at the end the two screens'
// characters are compared, which shows both really drew the input.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_table.h"
#include "platform/fake_platform.h"
#include "terminal/emulator.h"

#ifdef VELKO_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr size_t CorpusBytes = 4 << 20;
constexpr int Rounds = 3;            // best of, against noise
constexpr double TimedBytes = 64e6;  // fed per round, the corpus repeated
constexpr double NeededRatio = 2.5;  // the emulator against libvterm
// Both are fed the input in pieces of this size, as a terminal reads it
// (libvterm 0.1.4 also crashes on a single write of a few megabytes).
constexpr size_t ChunkBytes = 4096;

// A small fixed generator, so every run measures the same bytes.
struct Lcg {
  uint32_t state = 12345;
  uint32_t Next(uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

// One line of art as drawing programs save it: colour runs in shading and
// half blocks, cursor skips over blank stretches, now and then a saved and
// restored cursor around an absolute move, CR LF at the end.
void ArtLine(Lcg& random, std::string& art) {
  static const char Blocks[] = "\xDB\xDB\xDB\xB2\xB1\xB0\xDC\xDF\xDE\xDD  ";
  static const char* const Colours[] = {"\x1B[0;1;33;44m", "\x1B[0;34m", "\x1B[1;37m", "\x1B[36m",
                                        "\x1B[0;31;40m",   "\x1B[1;35m", "\x1B[42m",   "\x1B[0m"};
  int col = 1;
  while (col < 76) {
    uint32_t what = random.Next(16);
    if (what < 5) {
      art += Colours[random.Next(8)];
    } else if (what == 5) {
      int skip = 1 + static_cast<int>(random.Next(6));
      art += "\x1B[" + std::to_string(skip) + "C";
      col += skip;
      continue;
    } else if (what == 6 && random.Next(8) == 0) {
      art += "\x1B[s\x1B[1;70H\xFE\x1B[u";
    }
    int run = 1 + static_cast<int>(random.Next(8));
    for (int i = 0; i < run && col < 80; ++i, ++col) art += Blocks[random.Next(sizeof Blocks - 1)];
  }
  art += "\x1B[0m\r\n";
}

// The two real files, then 60 lines of art (more than a screen, so it
// scrolls), over and over.
std::string AnsiArt(size_t size) {
  std::string sample = bench::ReadFile(VELKO_SOURCE_DIR "/tests/data/ansi/sample.ans");
  std::string title = bench::ReadFile(VELKO_SOURCE_DIR "/examples/TAVVOL.ANS");
  Lcg random;
  std::string art;
  while (art.size() < size) {
    art += sample;
    art += title;
    art += "\x1B[0m\r\n";
    for (int line = 0; line < 60; ++line) ArtLine(random, art);
  }
  return art;
}

// The door's screens: clear, a framed box placed row by row, coloured
// texts at fixed places, a prompt with a typed and corrected stake.
std::string DoorScreens(size_t size) {
  std::string out;
  int screen = 0;
  while (out.size() < size) {
    out += "\x1B[0;30;40m\x1B[2J\x1B[1;33;44m";
    out += "\x1B[3;10H\xC9" + std::string(58, '\xCD') + "\xBB";
    for (int row = 4; row <= 18; ++row) {
      out += "\x1B[" + std::to_string(row) + ";10H\xBA\x1B[" + std::to_string(row) + ";69H\xBA";
    }
    out += "\x1B[19;10H\xC8" + std::string(58, '\xCD') + "\xBC";
    out += "\x1B[1;36;44m\x1B[5;14HTurns left today:\x1B[1;37;44m " + std::to_string(20 - screen % 20);
    out += "\x1B[0;32;44m\x1B[7;14H\xFE \x1B[1;32;44mYour bank:\x1B[1;37;44m 10000";
    out += "\x1B[0;36;44m\x1B[9;14H" + std::string(20, '\xC4');
    out += "\x1B[1;31;44m\x1B[12;20H[1] \xDA\xC4\xC4\xBF  [2] \xDA\xC4\xC4\xBF  [3] \xDA\xC4\xC4\xBF";
    out += "\x1B[0;37;40m\x1B[21;1H How much will you bet? \x1B[1;36;40m[\x1B[1;37;40mENTER\x1B[1;36;40m] ";
    out += "5000\b\b\b\b    \b\b\b\b250\r\n";
    ++screen;
  }
  return out;
}

// A whole call of eight bets as its caller received it, the title art
// first; repeated to the size of the timed feed like the others.
std::string WholeCall() { return bench::ReadFile(VELKO_SOURCE_DIR "/bench/corpus/whole-call.ans"); }

// Characters of the final screen, row by row, blanks for empty cells.
using ScreenText = std::vector<uint8_t>;

using Feed = std::function<void(std::string_view)>;

void FeedAll(std::string_view input, const Feed& feed) {
  for (size_t at = 0; at < input.size(); at += ChunkBytes) feed(input.substr(at, ChunkBytes));
}

// Best MB/s of the rounds, each feeding the corpus over and over.
double BestRate(const std::string& input, const Feed& feed) {
  int repeats = std::max(1, static_cast<int>(TimedBytes / static_cast<double>(input.size())));
  FeedAll(input, feed);  // warm up
  double best = 0;
  for (int round = 0; round < Rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) FeedAll(input, feed);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, static_cast<double>(input.size()) * repeats / seconds / 1e6);
  }
  return best;
}

struct Velko {
  platform::TextScreen screen;
  platform::FakeSpeaker speaker;
  terminal::Emulator emulator{screen, speaker};
  Velko() {
    emulator.LocalScreenInit();
    // The whole 80 x 25, like libvterm's screen.
    emulator.SetWindow(1, 1, 80, 25);
  }
  // In 8-bit mode libvterm draws a byte from 0xA0 up through its ASCII G1
  // set, as the byte less 0x80; compared the same way.
  ScreenText Text() const {
    ScreenText text;
    for (uint16_t cell : screen.Cells()) {
      auto ch = static_cast<uint8_t>(cell & 0xFF);
      text.push_back(ch >= 0xA0 ? ch & 0x7F : ch);
    }
    return text;
  }
};

struct Result {
  double emulate = 0;  // Emulate() of the whole input
  double perByte = 0;  // LocalEmulate() byte by byte
  double vterm = 0;    // 0: no libvterm
  int differentCells = -1;
};

#ifdef VELKO_HAVE_VTERM
void DiscardOutput(const char*, size_t, void*) {}

struct LibVterm {
  VTerm* vt = vterm_new(25, 80);
  VTermScreen* screen = nullptr;
  LibVterm() {
    vterm_set_utf8(vt, 0);
    vterm_output_set_callback(vt, DiscardOutput, nullptr);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~LibVterm() { vterm_free(vt); }
  LibVterm(const LibVterm&) = delete;
  LibVterm& operator=(const LibVterm&) = delete;
  ScreenText Text() const {
    ScreenText text;
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
        uint32_t ch = cell.chars[0];
        text.push_back(ch == 0 ? ' ' : ch < 256 ? static_cast<uint8_t>(ch) : '?');
      }
    }
    return text;
  }
};
#endif

Result Measure(const std::string& input) {
  Result result;
  Velko whole;
  result.emulate = BestRate(input, [&](std::string_view s) { whole.emulator.Emulate(s); });
  Velko bytes;
  result.perByte = BestRate(input, [&](std::string_view s) {
    for (char c : s) bytes.emulator.LocalEmulate(static_cast<uint8_t>(c));
  });
#ifdef VELKO_HAVE_VTERM
  LibVterm reference;
  result.vterm = BestRate(input, [&](std::string_view s) { vterm_input_write(reference.vt, s.data(), s.size()); });
  ScreenText ours = whole.Text(), theirs = reference.Text();
  result.differentCells = 0;
  for (size_t i = 0; i < ours.size(); ++i) result.differentCells += ours[i] != theirs[i];
#endif
  return result;
}

void Report(const char* name, const std::string& input) {
  Result r = Measure(input);
  std::fprintf(stderr, "%s: %zu bytes; Emulate %.1f MB/s, LocalEmulate per byte %.1f MB/s, libvterm %.1f MB/s", name,
               input.size(), r.emulate, r.perByte, r.vterm);
  if (r.differentCells >= 0) std::fprintf(stderr, "; final screens differ in %d of 2000 cells", r.differentCells);
  std::fprintf(stderr, "\n");
  bench::Row row;
  const double size = static_cast<double>(input.size());
  row.Figure = size < 1e6 ? bench::Format("Emulator, %s (%.0f kB), `Emulate`", name, size / 1e3)
                          : bench::Format("Emulator, %s (%.1f MB), `Emulate`", name, size / 1e6);
  row.Value = bench::Format("%.0f MB/s", r.emulate);
  row.Target = bench::Format("%.1f x libvterm", NeededRatio);
  if (r.vterm > 0) {
    row.Peer = bench::Format("libvterm %.0f MB/s (%.1f x)", r.vterm, r.emulate / r.vterm);
    row.Met = bench::Check(r.emulate >= NeededRatio * r.vterm);
  } else {
    row.Peer = "libvterm not installed";
  }
  bench::PrintRow(row);
  bench::Row perByte{bench::Format("Emulator, %s, `LocalEmulate` byte by byte", name),
                     bench::Format("%.0f MB/s", r.perByte), "-", "-", bench::Verdict::None};
  bench::PrintRow(perByte);
}

}  // namespace

int main(int argc, char** argv) {
  bench::StartTable(argc, argv);
  Report("ANSI art", AnsiArt(CorpusBytes));
  Report("door screens", DoorScreens(CorpusBytes));
  Report("a whole call", WholeCall());
  return 0;
}
