// Every end of a call, once the game files are open, writes SCORES.TXT,
// SCORES.ANS and SCORES.HTM again from the files as they stand: the
// caller's quit, the sysop's F7 and F9, a hang-up, the time limit and the
// idle limit alike. The kit's own exits show the caller nothing more.
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/game/game_fixture.h"

namespace game_test {
namespace {

std::string Extended(unsigned char code) { return std::string{'\0', static_cast<char>(code)}; }
constexpr unsigned char F7 = 65, F9 = 67;

enum class End { Quit, F7Key, F9Key, HangUp, TimeLimit, IdleLimit };

struct Ending {
  const char* name;
  End end;
};
void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

class CallEndTest : public GameTest, public ::testing::WithParamInterface<Ending> {
 protected:
  // Past the title, one bet of 100 won on card 1: the bank is 10100 on
  // disk, the caller at the next turn's amount prompt. Then the call ends
  // as told.
  void PlayAndEnd(End end) {
    Seed(10000, 1, 10000);
    Keys("\r\r");
    TurnDraws(1);
    Keys("100\r1\r");
    TurnDraws(2);
    switch (end) {
      case End::Quit:
        Keys("Q\r");
        Keys("x");
        Keys("x");
        break;
      case End::F7Key: AtWait([this] { fake.keyboard.Press(Extended(F7)); }); break;
      case End::F9Key: AtWait([this] { fake.keyboard.Press(Extended(F9)); }); break;
      case End::HangUp: break;  // the script ends: the carrier drops
      case End::TimeLimit:
        fake.line.dropWhenEmpty = false;
        AtWait([this] { kit.info.TimeLeft = 1; });
        break;
      case End::IdleLimit: fake.line.dropWhenEmpty = false; break;
    }
    ASSERT_TRUE(Call());
  }
};

TEST_P(CallEndTest, TheBulletinsShowTheCallAsItEnded) {
  PlayAndEnd(GetParam().end);
  EXPECT_NE(TempDir::Read("SCORES.TXT").find("JOHN SMITH"), std::string::npos);
  EXPECT_NE(TempDir::Read("SCORES.TXT").find("$10,100"), std::string::npos) << TempDir::Read("SCORES.TXT");
  EXPECT_NE(TempDir::Read("SCORES.ANS").find("10100"), std::string::npos);
  std::string page = TempDir::Read("SCORES.HTM");
  EXPECT_NE(page.find("JOHN SMITH"), std::string::npos);
  EXPECT_NE(page.find("10,100"), std::string::npos);
  EXPECT_TRUE(fake.console.logged.empty()) << fake.console.logged.front();
  // Only the caller's own end shows the rankings; the kit's exits send
  // nothing after the line is closed.
  bool shown = fake.line.sent.find("TAVRO MONEY MONGER(S)") != std::string::npos;
  EXPECT_EQ(shown, GetParam().end == End::Quit);
  EXPECT_FALSE(fake.line.open);
  // Each limit ended the call itself.
  if (GetParam().end == End::TimeLimit) {
    EXPECT_EQ(kit.info.TimeLeft, 0);
  }
  if (GetParam().end == End::IdleLimit) {
    EXPECT_GE(fake.clock.elapsedMs, 180 * 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, CallEndTest,
                         ::testing::Values(Ending{"Quit", End::Quit}, Ending{"F7", End::F7Key},
                                           Ending{"F9", End::F9Key}, Ending{"HangUp", End::HangUp},
                                           Ending{"TimeLimit", End::TimeLimit}, Ending{"IdleLimit", End::IdleLimit}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// A bulletin that cannot be written is the sysop's to read of: the others
// are written, and the call ends as it would.
TEST_F(GameTest, ABulletinThatCannotBeWrittenIsLoggedAndTheCallEndsAllTheSame) {
  std::filesystem::create_directory("SCORES.HTM");
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(1);
  AtWait([this] { fake.keyboard.Press(Extended(F7)); });
  ASSERT_TRUE(Call());
  EXPECT_NE(TempDir::Read("SCORES.TXT").find("JOHN SMITH"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("SCORES.ANS"));
  ASSERT_EQ(fake.console.logged.size(), 1u);
  EXPECT_NE(fake.console.logged[0].find("SCORES.HTM"), std::string::npos) << fake.console.logged[0];
  EXPECT_FALSE(fake.line.open);
}

// A call that runs across a month's midnight plays the month its records
// are of: the page names the old month, not the day's.
TEST_F(GameTest, ACallAcrossTheMonthsMidnightLabelsTheOldMonth) {
  fake.clock.today = "01-31-2027";
  fake.clock.msSinceMidnight = (23 * 3600 + 59 * 60) * 1000;
  TempDir::Write("NUMONTH.DAT", "01-05-2027\r\n");
  TempDir::Write("PLAYERS.DAT", records::EncodePlayer({Caller, 5000, "01-31-2027", 3}));
  Keys("\r\r");
  TurnDraws(1);
  AtWait([this] {
    fake.clock.today = "02-01-2027";
    fake.clock.msSinceMidnight = 60 * 1000;
  });
  Keys("Q\r");
  Keys("x");
  Keys("x");
  ASSERT_TRUE(Call());
  std::string page = TempDir::Read("SCORES.HTM");
  EXPECT_NE(page.find("Top players of January 2027"), std::string::npos);
  EXPECT_EQ(page.find("February"), std::string::npos);
  EXPECT_NE(page.find("Written <time datetime=\"2027-02-01T"), std::string::npos);
}

}  // namespace
}  // namespace game_test
