// The sysop's month's end: the same files as the first call of a new month
// writes, PLAYERS.DAT left empty, and the same recovery when it is cut short.
#include <optional>

#include "platform/time/linux_clock.h"
#include "tests/admin/admin_fixture.h"

namespace admin_test {
namespace {

const std::string Today = "06-15-1995";  // the fake door's date
const std::string AliceLine = "  1.) ALICE" + std::string(7 + 8, ' ') + "$12,345\r\n";
const std::set<std::string> DataFiles = {"BANK.DAT", "LMNTHWIN.DAT", "NUMONTH.DAT", "PLAYERS.DAT", "TAVROWIN.DAT"};

std::string RealToday() { return platform::LinuxClock().Today(); }

void Call(Node& node, const std::string& caller) {
  node.files.SetDateParts();
  node.files.OpenGameFiles(caller);
}

using MonthEndTest = AdminTest;

TEST_F(MonthEndTest, TheMonthEndsWithNobodyInIt) {
  GameFilesWith(ThreePlayers());
  WriteFile("LOCKOUT.USR", "EVE\r\n");
  Ran ran = Admin({"month-end"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "The month has ended; PLAYERS.DAT is empty.\nLast month's high scorer: 1.) ALICE" +
                         std::string(15, ' ') + "$12,345\n");
  EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), AliceLine);
  EXPECT_EQ(ReadFile("PLAYERS.DAT"), "");
  EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(10000));
  EXPECT_EQ(ReadFile("NUMONTH.DAT"), RealToday() + "\r\n");
  EXPECT_EQ(ReadFile("TAVROWIN.DAT"), "MERLIN                 05-20-1995");
  EXPECT_EQ(ReadFile("LOCKOUT.USR"), "EVE\r\n");
  std::set<std::string> expected = DataFiles;
  expected.insert({"LOCKOUT.USR", "SCORES.ANS", "SCORES.HTM", "SCORES.TXT"});
  EXPECT_EQ(DirectoryNames(), expected);

  // The next caller starts the new month, with no second month's end.
  Node node(RealToday());
  Call(node, "ZED");
  EXPECT_EQ(ReadFile("PLAYERS.DAT"), EncodePlayer({Pad("ZED", 23), 10000, RealToday(), 1}));
  EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), AliceLine);
  EXPECT_FALSE(node.EndedTheMonth());
}

TEST_F(MonthEndTest, AMonthWithoutPlayersKeepsLastMonthsHighScorer) {
  GameFilesWith({});
  ASSERT_EQ(EndMonthNow(Today), MonthEnd::Ended);
  EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), "  1.) NEMO               $12,345\r\n");
  EXPECT_EQ(ReadFile("PLAYERS.DAT"), "");
  EXPECT_EQ(ReadFile("NUMONTH.DAT"), Today + "\r\n");
}

// A call in progress finds the files replaced at its next turn and joins
// the new month, as when another node ends the month.
TEST_F(MonthEndTest, ACallInProgressJoinsTheNewMonth) {
  GameFilesWith(ThreePlayers());
  Node node(Today);
  Call(node, "BOB");
  ASSERT_EQ(node.files.RecordNo, 2);
  ASSERT_EQ(EndMonthNow(Today), MonthEnd::Ended);
  node.files.ReloadRecords();
  EXPECT_EQ(node.files.RecordNo, 1);
  EXPECT_EQ(node.files.Player.Bank, 10000);
  EXPECT_EQ(node.files.TavroBank(), 10000);
  node.files.Player.Bank = 9000;
  node.files.SavePlayer();
  EXPECT_EQ(ReadFile("PLAYERS.DAT"), EncodePlayer({Pad("BOB", 23), 9000, Today, 1}));
  EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), AliceLine);
}

// Killed at each step, the tool leaves files that the next call or the next
// run of the tool sets right.
TEST_F(MonthEndTest, ACutShortMonthsEndIsSetRight) {
  const NewMonthFiles written{AliceLine, EncodeBank(10000), "", Today + "\r\n"};
  NewMonthFiles halfBank = written;
  halfBank.bank = "\x01\x02";
  struct Case {
    const char* what;
    std::optional<StoppedAfter> done;  // none: killed before its staging directory was made
    NewMonthFiles files;
    bool ended;  // the month had ended when the tool was killed
  } cases[] = {
      {"killed after marking the month over", std::nullopt, written, false},
      {"killed writing the new files", StoppedAfter::WroteBank, halfBank, false},
      {"killed before the month ended", StoppedAfter::KeptMonth, written, false},
      {"killed right after the month ended", StoppedAfter::MonthEnded, written, true},
      {"killed before the players file's rename", StoppedAfter::MovedBank, written, true},
  };
  auto killedAt = [](const Case& c) {
    WriteFile("NUMONTH.DAT", "00-00-0000\r\n");
    if (c.done) StopMonthEnd(*c.done, c.files);
  };
  for (const Case& c : cases) {
    // The next call.
    {
      InTempDir own;
      GameFilesWith(ThreePlayers());
      killedAt(c);
      Node node(Today);
      Call(node, "ZED");
      std::vector<PlayerRecord> players = PlayersOnDisk();
      ASSERT_EQ(players.size(), 1u) << c.what;
      EXPECT_EQ(players[0].Name, Pad("ZED", 23)) << c.what;
      // Either way the month's end is complete once; only when it had not
      // yet ended does the call show it.
      EXPECT_EQ(node.EndedTheMonth(), !c.ended) << c.what;
      EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), AliceLine) << c.what;
      EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(10000)) << c.what;
      EXPECT_EQ(ReadFile("NUMONTH.DAT"), Today + "\r\n") << c.what;
      EXPECT_EQ(DirectoryNames(), DataFiles) << c.what;
    }
    // The tool run again.
    {
      InTempDir own;
      GameFilesWith(ThreePlayers());
      killedAt(c);
      EXPECT_EQ(EndMonthNow(Today), c.ended ? MonthEnd::Finished : MonthEnd::Ended) << c.what;
      EXPECT_EQ(ReadFile("PLAYERS.DAT"), "") << c.what;
      EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), AliceLine) << c.what;
      EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(10000)) << c.what;
      EXPECT_EQ(ReadFile("NUMONTH.DAT"), Today + "\r\n") << c.what;
      EXPECT_EQ(DirectoryNames(), DataFiles) << c.what;
    }
  }
}

}  // namespace
}  // namespace admin_test
