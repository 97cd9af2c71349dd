// A whole call with any bytes from the caller (and now and then a sysop
// key): the game runs until the bytes run out and the carrier drops, and
// leaves files that decode, with no player below 0 and no money NaN.
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "door/door.h"
#include "fuzz/targets.h"
#include "fuzz/targets/harness.h"
#include "game/game.h"
#include "game/random.h"
#include "tests/support/fake_platform.h"
#include "records/codec.h"
#include "records/game_files.h"
#include "text/text.h"

namespace fuzz {

namespace {

using records::PlayerRecordLength;

constexpr char Caller[] = "JOHN SMITH";
constexpr char Today[] = "06-15-1995";  // the fake clock's date

// In the caller's bytes, this byte and the next press a sysop key (the
// byte twice is the byte itself).
constexpr uint8_t SysopMark = 0xFF;
std::string Extended(int scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }
const std::string SysopKeys[] = {
    Extended(65),  Extended(66),  Extended(67),  Extended(68),   // F7 F8 F9 F10
    Extended(132), Extended(118), Extended(116), Extended(115),  // time and security
    Extended(72),  "x",           "\r",          "\x1B",         // an arrow, plain local keys
};

// Money a file may hold.
constexpr double Banks[] = {10000, 0,       0.5,  1,     123.45, 999999, 2147483648.0, 1e15,
                            9.3e18, 1e300, 1.7e308, -5, 1e-300, 20000,  5000,         3};

// Draws from a seed of the input: the same input plays the same cards.
class FuzzRandom : public game::Random {
 public:
  explicit FuzzRandom(uint32_t seed) : engine_(seed) {}
  void Reseed(const platform::TimeOfDay&) override {}
  double Next() override { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 engine_;
};

struct Step {
  std::string sysopKey;  // pressed when the caller's bytes before it are read
  std::string bytes;
};

std::deque<Step> ScriptFrom(std::string_view rest) {
  std::deque<Step> script(1);
  for (size_t i = 0; i < rest.size(); ++i) {
    auto b = static_cast<uint8_t>(rest[i]);
    if (b != SysopMark || i + 1 == rest.size()) {
      script.back().bytes += rest[i];
      continue;
    }
    auto k = static_cast<uint8_t>(rest[++i]);
    if (k == SysopMark) {
      script.back().bytes += rest[i];
    } else {
      script.push_back({SysopKeys[k % std::size(SysopKeys)], ""});
    }
  }
  return script;
}

std::string Double(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

std::string Player(const std::string& name, double bank, const std::string& date, int16_t turn) {
  return records::EncodePlayer({name, bank, date, turn});
}

std::string DoorSys(int timeLeft, bool ansi, bool slow) {
  std::vector<std::string> lines(52, "");
  lines[0] = "COM1:";
  lines[1] = slow ? "2400" : "38400";
  lines[3] = "1";
  lines[4] = lines[1];
  lines[9] = Caller;
  lines[10] = "SPRINGFIELD, IL";
  lines[14] = "10";
  lines[18] = std::to_string(timeLeft);
  lines[19] = ansi ? "GR" : "NG";
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

struct Setup {
  uint8_t flags, callerBank, turn, tavroBank, msPerPoll, timeLeft;
  uint32_t seed;
};

void PlaceFiles(const Setup& s) {
  const bool exempt = s.flags & 0x08;
  WriteFile("VELKO.CFG", std::string("Fuzz BBS\r\nSam Sysop\r\n\r\n2\r\n") + (exempt ? "JOHN SMITH\r\n\r\n" : ""));
  WriteFile("DOOR.SYS", DoorSys(s.timeLeft % 60 + 1, !(s.flags & 0x40), s.flags & 0x80));
  WriteFile("NUMONTH.DAT", (s.flags & 0x04) ? "05-01-1995\r\n" : "06-01-1995\r\n");
  if (s.flags & 0x10) WriteFile("LOCKOUT.USR", "SOME LOUT\r\n\"Doe, John\"\r\n");
  if (s.flags & 0x20) WriteFile("TAVVOL.ANS", "\x1B[2J\x1B[5;30H\x1B[1;33mTAVRO TITLE\x1B[0m");
  double bank = Banks[s.callerBank % std::size(Banks)];
  int16_t turn = static_cast<int16_t>(s.turn % 24);
  switch (s.flags & 0x03) {
    case 0: break;  // the first call ever
    case 1: WriteFile("PLAYERS.DAT", Player(Caller, bank, Today, turn)); break;
    case 2:
      WriteFile("PLAYERS.DAT", Player("ALICE", 25000, Today, 3) + Player(Caller, bank, Today, turn) +
                                   Player("BOB", 500, "06-14-1995", 9));
      break;
    case 3: WriteFile("PLAYERS.DAT", Player(Caller, bank, "06-14-1995", turn)); break;
  }
  if (s.flags & 0x03) WriteFile("BANK.DAT", Double(Banks[s.tavroBank % std::size(Banks)]));
}

double DecodeDouble(std::string_view bytes) { return records::DecodeBank(bytes); }

// seededBank, seededTavro: what the files held before the call; money
// below 0 from a file stays as it was until the game plays with it.
void CheckFiles(double seededBank, double seededTavro) {
  std::string players = ReadFile("PLAYERS.DAT");
  FUZZ_CHECK(players.size() % PlayerRecordLength == 0, "PLAYERS.DAT stays whole records");
  bool callerFound = false;
  for (size_t at = 0; at + PlayerRecordLength <= players.size(); at += PlayerRecordLength) {
    records::PlayerRecord p = records::DecodePlayer(std::string_view(players).substr(at, PlayerRecordLength));
    FUZZ_CHECK(!std::isnan(p.Bank), "no player's money is NaN");
    if (text::TrimRight(p.Name) == Caller) {
      callerFound = true;
      FUZZ_CHECK(p.Bank >= 0 || p.Bank == seededBank, "the caller's bank is not taken below 0");
    }
  }
  if (!players.empty()) FUZZ_CHECK(callerFound, "the caller has a record");
  std::string bank = ReadFile("BANK.DAT");
  if (!bank.empty()) {
    FUZZ_CHECK(bank.size() == records::BankRecordLength, "BANK.DAT is one record");
    double tavro = DecodeDouble(bank);
    FUZZ_CHECK(!std::isnan(tavro), "TAVRO's bank is not NaN");
    FUZZ_CHECK(tavro > 0 || tavro == seededTavro, "TAVRO's bank is above 0 once the game has opened it");
  }
  std::string winner = ReadFile("TAVROWIN.DAT");
  if (!winner.empty()) FUZZ_CHECK(winner.size() == records::WinnerRecordLength, "TAVROWIN.DAT is one record");
}

void CheckScreen(door::Door& kit, platform::FakePlatform& fake) {
  const terminal::Emulator& e = kit.Screen();
  FUZZ_CHECK(e.CursorRow() >= 1 && e.CursorRow() <= 25 && e.CursorCol() >= 1 && e.CursorCol() <= 81,
             "the cursor stays on the screen");
  FUZZ_CHECK(fake.screen.CursorRow() >= 1 && fake.screen.CursorRow() <= 25 && fake.screen.CursorCol() >= 1 &&
                 fake.screen.CursorCol() <= 80,
             "the visible cursor stays on the screen");
}

}  // namespace

// Input: flags, the caller's bank, turn and TAVRO's bank (table indexes),
// milliseconds each poll takes, minutes left, a seed for the cards, then
// what the caller types.
void RunInput(const uint8_t* data, size_t size) {
  ClearWorkDir();
  Bytes in(data, size);
  Setup s{};
  s.flags = in.Byte();
  s.callerBank = in.Byte();
  s.turn = in.Byte();
  s.tavroBank = in.Byte();
  s.msPerPoll = in.Byte();
  s.timeLeft = in.Byte();
  s.seed = in.Word();
  s.seed |= static_cast<uint32_t>(in.Word()) << 16;
  PlaceFiles(s);

  platform::FakePlatform fake;
  door::Door kit(fake.platform);
  FuzzRandom rng(s.seed);
  std::deque<Step> script = ScriptFrom(in.Rest());
  auto feed = [&] {
    if (!fake.line.input.empty() || script.empty()) return;
    Step step = std::move(script.front());
    script.pop_front();
    if (!step.sysopKey.empty()) fake.keyboard.Press(step.sysopKey);
    fake.line.Type(step.bytes);
  };
  // Time passes at every poll: minute ticks, the idle and time limits.
  fake.idle.onIdle = [&] {
    fake.clock.Advance(int64_t{s.msPerPoll} * 100);
    feed();
  };
  feed();
  try {
    game::RunGame(kit, "VELKO.CFG", &rng);
    // The game's own ends return, with the line handed back.
    FUZZ_CHECK(!kit.info.LineOpen, "the game returned with the caller's line still open");
  } catch (const door::ProgramEnd&) {
  } catch (const records::DataFileError& e) {
    CheckFailed(("a data file of the scratch directory failed: " + e.file + ": " + e.what).c_str(), __FILE__,
                __LINE__);
  }
  CheckScreen(kit, fake);
  bool seeded = s.flags & 0x03;
  CheckFiles(seeded ? Banks[s.callerBank % std::size(Banks)] : records::StartingBank,
             seeded ? Banks[s.tavroBank % std::size(Banks)] : records::StartingBank);
}

}  // namespace fuzz
