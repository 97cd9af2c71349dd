// Throughput of the local screen emulator beside libvterm on the same
// bytes: ANSI art (the sample files, then many screens in the same style),
// a stream of the door's own screens, and a whole call as the door really
// sent it (bench/corpus/whole-call.ans, made by bench_call --capture). MB/s
// are 10^6 bytes a second. libvterm is fed as an 80 x 25 screen in 8-bit
// mode, so both parse the same single bytes. Then the two screens'
// characters are compared after every kilobyte of the input, which shows
// both really drew it, and the cells that differ are put down to why.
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
#include "tests/support/fake_platform.h"
#include "terminal/emulator.h"

#ifdef VELKO_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr size_t CorpusBytes = 4 << 20;
constexpr int Rounds = 3;            // best of, against noise
constexpr double TimedBytes = 64e6;  // fed per round, the corpus repeated
constexpr double NeededRatio = 3;  // the emulator against libvterm
// Both are fed the input in pieces of this size, as a terminal reads it
// (libvterm 0.1.4 also crashes on a single write of a few megabytes).
constexpr size_t ChunkBytes = 4096;
// The two screens are compared after every piece of this size, not only at
// the end, so a difference that a later screen draws over still counts.
constexpr size_t CompareBytes = 1024;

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

// Art with a colour change before most cells, its full rows ended by the
// wrap at column 80 (bench/make-sgr-wrap-corpus writes it).
std::string SgrWrap() { return bench::ReadFile(VELKO_SOURCE_DIR "/bench/corpus/sgr-wrap.ans"); }

// Characters of a screen, row by row, blanks for empty cells.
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

// Where libvterm (a VT100-family terminal) reads the bytes otherwise than
// a PC's ANSI does. Each step hands libvterm the input with one more of
// these differences translated into bytes that mean to libvterm what the
// input means to a PC; the cells that still differ after each step give
// each difference its share, measured rather than guessed.
enum Step { AsSent, SavedCursor, Wrap, Steps };
const char* const StepNames[Steps] = {
    "as sent",
    "with ESC[s/ESC[u given to libvterm as ESC 7/ESC 8 (it takes ESC[s for DECSLRM, which homes the cursor, "
    "and ignores ESC[u)",
    "and with a CR LF after each character the PC wrapped after (a PC wraps at column 80 at once, libvterm "
    "defers the wrap to the next character, as a VT100 does)",
};

// The screens compared after every piece of the input, at one step.
struct Comparison {
  int finalCells = 0;  // of the final screen
  long cells = 0;      // summed over every screen compared
  int screens = 0, differing = 0;
  int wraps = 0;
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

// The PC wrapped after the byte just put at column 80: its cursor went
// from there to column 1 of the next row (the same row when it scrolled),
// and the byte stands in the cell it left.
bool WrappedAfter(const Velko& pc, int row, int col, uint8_t byte) {
  if (col != 80 || pc.emulator.CursorCol() != 1) return false;
  int now = pc.emulator.CursorRow();
  if (now == row + 1) return pc.screen.Char(row, 80) == byte;
  return row == 25 && now == 25 && pc.screen.Char(24, 80) == byte;
}

// ESC[s or ESC[u at i as a VT100 says them, ESC 7 or ESC 8; else empty.
std::string_view DecFormAt(std::string_view input, size_t i) {
  static constexpr std::string_view Save = "\x1B" "7", Restore = "\x1B" "8";
  if (input.compare(i, 3, "\x1B[s") == 0) return Save;
  if (input.compare(i, 3, "\x1B[u") == 0) return Restore;
  return {};
}

std::string DecSaveRestore(std::string_view input) {
  std::string out;
  for (size_t i = 0; i < input.size(); ++i) {
    std::string_view dec = DecFormAt(input, i);
    out += dec.empty() ? input.substr(i, 1) : dec;
    if (!dec.empty()) i += 2;
  }
  return out;
}

// libvterm's input at a step, where in it each CompareBytes piece of the
// input ends, and how often the PC wrapped.
struct Translated {
  std::string bytes;
  std::vector<size_t> ends;
  int wraps = 0;
};

// The PC's emulator, fed the input as it is, tells where it wrapped.
Translated ForLibvterm(std::string_view input, Step step) {
  Velko pc;
  Translated t;
  t.bytes.reserve(input.size() + input.size() / 16);
  for (size_t i = 0; i < input.size(); ++i) {
    std::string_view dec = step >= SavedCursor ? DecFormAt(input, i) : std::string_view();
    if (!dec.empty()) {
      t.bytes += dec;
      pc.emulator.Emulate(input.substr(i, 3));
      i += 2;
    } else {
      auto byte = static_cast<uint8_t>(input[i]);
      int row = pc.emulator.CursorRow(), col = pc.emulator.CursorCol();
      pc.emulator.LocalEmulate(byte);
      t.bytes += input[i];
      if (WrappedAfter(pc, row, col, byte)) {
        ++t.wraps;
        if (step >= Wrap) t.bytes += "\r\n";
      }
    }
    while (t.ends.size() < (i + 1) / CompareBytes) t.ends.push_back(t.bytes.size());
  }
  if (input.size() % CompareBytes != 0) t.ends.push_back(t.bytes.size());
  return t;
}

int DifferentCells(const ScreenText& a, const ScreenText& b) {
  int cells = 0;
  for (size_t i = 0; i < a.size(); ++i) cells += a[i] != b[i];
  return cells;
}

// The rows that differ, both ways, for the working notes.
void PrintDifferentRows(const ScreenText& ours, const ScreenText& theirs) {
  auto row = [](const ScreenText& text, int r) {
    std::string line;
    for (int c = 0; c < 80; ++c) {
      uint8_t ch = text[static_cast<size_t>(r * 80 + c)];
      line += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '.';
    }
    return line;
  };
  for (int r = 0; r < 25; ++r) {
    std::string a = row(ours, r), b = row(theirs, r);
    if (a != b) {
      std::fprintf(stderr, "    row %2d velko    |%s|\n           libvterm |%s|\n", r + 1, a.c_str(), b.c_str());
    }
  }
}

Comparison Compare(std::string_view input, Step step) {
  Translated t = ForLibvterm(input, step);
  Velko pc;
  LibVterm vterm;
  Comparison c;
  c.wraps = t.wraps;
  size_t from = 0;
  bool shown = false;
  for (size_t k = 0; k < t.ends.size(); ++k) {
    pc.emulator.Emulate(input.substr(k * CompareBytes, CompareBytes));
    vterm_input_write(vterm.vt, t.bytes.data() + from, t.ends[k] - from);
    from = t.ends[k];
    ScreenText ours = pc.Text(), theirs = vterm.Text();
    int cells = DifferentCells(ours, theirs);
    c.cells += cells;
    ++c.screens;
    c.differing += cells > 0;
    c.finalCells = cells;
    // The first screen that differs at the last step shows what is left.
    if (cells > 0 && step == Steps - 1 && !shown) {
      std::fprintf(stderr, "  the first screen still unlike libvterm's, after byte %zu:\n",
                   std::min(input.size(), (k + 1) * CompareBytes));
      PrintDifferentRows(ours, theirs);
      shown = true;
    }
  }
  return c;
}
#endif

struct Result {
  double emulate = 0;             // Emulate() of the whole input
  double perByte = 0;             // LocalEmulate() byte by byte
  double vterm = 0;               // 0: no libvterm
  std::vector<Comparison> steps;  // empty: no libvterm
};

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
  for (int step = AsSent; step < Steps; ++step) result.steps.push_back(Compare(input, static_cast<Step>(step)));
#endif
  return result;
}

void Report(const char* name, const std::string& input) {
  Result r = Measure(input);
  std::fprintf(stderr, "%s: %zu bytes; Emulate %.1f MB/s, LocalEmulate per byte %.1f MB/s, libvterm %.1f MB/s\n", name,
               input.size(), r.emulate, r.perByte, r.vterm);
#ifdef VELKO_HAVE_VTERM
  if (!r.steps.empty()) std::fprintf(stderr, "  the PC wrapped at column 80 %d times\n", r.steps[0].wraps);
  for (size_t step = 0; step < r.steps.size(); ++step) {
    const Comparison& c = r.steps[step];
    std::fprintf(stderr,
                 "  %s: the final screens differ in %d of 2000 cells; of %d screens compared, %d differ, in "
                 "%ld cells in all\n",
                 StepNames[step], c.finalCells, c.screens, c.differing, c.cells);
  }
  std::string both = DecSaveRestore(input);
  if (!r.steps.empty() && both != input) {
    // ESC 7/ESC 8 given to both sides: the PC has no such sequences and
    // prints the 7 and the 8, which can push a line into column 80.
    for (Step step : {AsSent, Wrap}) {
      Comparison c = Compare(both, step);
      std::fprintf(stderr,
                   "  ESC 7/ESC 8 given to both, %s: the PC wrapped %d times; the final screens differ in %d "
                   "of 2000 cells; of %d screens compared, %d differ, in %ld cells in all\n",
                   step == AsSent ? "as sent" : "libvterm given the PC's wrap", c.wraps, c.finalCells, c.screens,
                   c.differing, c.cells);
    }
  }
#endif
  const double size = static_cast<double>(input.size());
  bench::Row row;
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
  if (!r.steps.empty()) {
    const Comparison* c = r.steps.data();
    bench::PrintRow(
        {bench::Format("Emulator, %s, screens unlike libvterm's, of %d (one a kB)", name, c[AsSent].screens),
         bench::Format("%d; the final one in %d cells", c[AsSent].differing, c[AsSent].finalCells),
         bench::Format("%d with ESC 7/8 given for ESC[s/u, then %d with the PC's wrap (%d wraps)",
                       c[SavedCursor].differing, c[Wrap].differing, c[Wrap].wraps),
         "-", bench::Verdict::None});
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::StartTable(argc, argv);
  Report("ANSI art", AnsiArt(CorpusBytes));
  Report("door screens", DoorScreens(CorpusBytes));
  Report("a whole call", WholeCall());
  Report("SGR-dense art wrapping at column 80", SgrWrap());
  return 0;
}
