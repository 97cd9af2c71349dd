// Throughput of the local screen emulator on two kinds of input: ANSI art
// as drawing programs save it, and the door's own screens. Prints MB/s
// (10^6 bytes a second) for Emulate() and for LocalEmulate() byte by byte.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/fake_platform.h"
#include "terminal/emulator.h"

namespace {

// A small fixed generator, so every run measures the same bytes.
struct Lcg {
  uint32_t state = 12345;
  uint32_t Next(uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

// Lines of colour runs in shading blocks and half blocks, cursor skips
// over blank stretches, an occasional save/restore or absolute move, CR
// LF at the end of each line: far more lines than the window, so it
// scrolls all the time.
std::string AnsiArt(size_t size) {
  static const char Blocks[] = "\xDB\xDB\xDB\xB2\xB1\xB0\xDC\xDF\xDE\xDD  ";
  static const char* const Colours[] = {"\x1B[0;1;33;44m", "\x1B[0;34m", "\x1B[1;37m", "\x1B[36m",
                                        "\x1B[0;31;40m",   "\x1B[1;35m", "\x1B[42m",   "\x1B[0m"};
  Lcg random;
  std::string art;
  while (art.size() < size) {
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
  return art;
}

// The door's screens: clear, a framed box placed row by row, coloured
// texts at fixed places, a prompt.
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
    out += "\x1B[0;36;44m\x1B[9;14H\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
    out += "\x1B[1;31;44m\x1B[12;20H[1] \xDA\xC4\xC4\xBF  [2] \xDA\xC4\xC4\xBF  [3] \xDA\xC4\xC4\xBF";
    out += "\x1B[0;37;40m\x1B[21;1H How much will you bet? \x1B[1;36;40m[\x1B[1;37;40mENTER\x1B[1;36;40m] ";
    out += "5000\b\b\b\b    \b\b\b\b250\r\n";
    ++screen;
  }
  return out;
}

template <typename Feed>
double MegabytesPerSecond(const std::string& input, int rounds, Feed feed) {
  platform::TextScreen screen;
  platform::FakeSpeaker speaker;
  terminal::Emulator emulator(screen, speaker);
  emulator.LocalScreenInit();
  emulator.SetWindow(1, 1, 80, 23);
  feed(emulator, input);  // warm up
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) feed(emulator, input);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uint32_t sum = 0;
  for (uint16_t cell : screen.Cells()) sum = sum * 31 + cell;
  std::printf("    (screen checksum %08x)\n", sum);
  return static_cast<double>(input.size()) * rounds / seconds / 1e6;
}

void Measure(const char* name, const std::string& input, int rounds) {
  double whole = MegabytesPerSecond(input, rounds, [](terminal::Emulator& e, const std::string& s) {
    e.Emulate(s);
  });
  double bytes = MegabytesPerSecond(input, rounds, [](terminal::Emulator& e, const std::string& s) {
    for (char c : s) e.LocalEmulate(static_cast<uint8_t>(c));
  });
  std::printf("%-12s %7.1f MB/s Emulate()   %7.1f MB/s LocalEmulate() per byte   (%zu bytes x %d)\n", name,
              whole, bytes, input.size(), rounds);
}

}  // namespace

int main() {
  Measure("ANSI art", AnsiArt(4 << 20), 50);
  Measure("door screens", DoorScreens(4 << 20), 50);
  return 0;
}
