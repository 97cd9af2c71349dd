// The month's end, its crash recovery, and what other nodes see of it.
#include <sys/wait.h>
#include <unistd.h>

#include "records_fixture.h"
#include "tests/support/other_user.h"
#include "text/text.h"

namespace records {
namespace {

const std::string NewGameLine = "\xFE NEW GAME INITIATED - NO RECORDS! \xFE\r\n";

// Last month, as the files hold it before the first call of June.
void LastMonth(const std::vector<PlayerRecord>& players, double bank = 54321) {
  WriteFile("PLAYERS.DAT", PlayersBytes(players));
  WriteFile("BANK.DAT", EncodeBank(bank));
  WriteFile("NUMONTH.DAT", "05-02-1995\r\n");
  WriteFile("LMNTHWIN.DAT", NewGameLine);
  WriteFile("TAVROWIN.DAT", "MERLIN                 05-20-1995");
}

using MonthlyRolloverTest = RecordsTest;

TEST_F(MonthlyRolloverTest, TiesGoWhereTheSortPutsThem) {
  LastMonth({Player("A", 500, "05-30-1995"), Player("B", 900), Player("C", 900)});
  Node node;
  node.Open("A");
  EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), "  1.) B" + std::string(7, ' ') + std::string(11, ' ') + "$900\r\n");
  ASSERT_EQ(ReadFile("PLAYERS.DAT"), EncodePlayer({Pad("A", 23), 10000, "06-15-1995", 1}));
  EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(10000));
  EXPECT_EQ(ReadFile("NUMONTH.DAT"), "06-15-1995\r\n");
  EXPECT_EQ(ReadFile("TAVROWIN.DAT"), "MERLIN                 05-20-1995");
  EXPECT_EQ(node.files.RecordNo, 1);
  EXPECT_EQ(node.files.PlayerCount, 1);
  EXPECT_EQ(node.files.Player.Bank, 10000);
  EXPECT_EQ(node.files.Player.Turn, 1);
  EXPECT_EQ(node.files.TavroBank(), 10000);
  EXPECT_EQ(DirectoryNames(),
            (std::set<std::string>{"BANK.DAT", "LMNTHWIN.DAT", "NUMONTH.DAT", "PLAYERS.DAT", "TAVROWIN.DAT"}));
  // The records stay usable: the new files are the open ones.
  node.files.Player.Bank = 9000;
  node.files.SavePlayer();
  node.files.AddToTavroBank(1000);
  EXPECT_EQ(PlayersOnDisk().at(0).Bank, 9000);
  EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(11000));
}

// The records tell the steps of the month's end; the screen is the game's,
// and without one the month ends all the same.
TEST_F(MonthlyRolloverTest, TellsItsStepsInOrderWhenTheFilesAreWritten) {
  LastMonth({Player("NEMO", 12345.6)});
  WriteFile("NUMONTH.DAT", "05-02-1995\r\n04-02-1995\r\n06-01-1995\r\n");
  Node node;
  std::vector<std::string> steps;
  node.files.OnMonthEnd = [&steps](MonthEndStep step) {
    steps.push_back(step == MonthEndStep::Updating  ? "updating"
                    : step == MonthEndStep::Writing ? "writing " + std::to_string(DirectoryNames().size())
                                                    : "completed " + ReadFile("NUMONTH.DAT"));
  };
  node.Open("NEMO");
  EXPECT_EQ(steps, (std::vector<std::string>{"updating", "updating", "writing 5", "completed 06-15-1995\r\n"}));
  EXPECT_EQ(node.clock.sleptMs, 0);  // the pause is the screen's

  LastMonth({Player("NEMO", 12345.6)});
  Node quiet;
  quiet.files.OnMonthEnd = nullptr;
  quiet.Open("NEMO");
  EXPECT_EQ(ReadFile("NUMONTH.DAT"), "06-15-1995\r\n");
}

TEST_F(MonthlyRolloverTest, TwoEqualPlayersAreExchanged) {
  LastMonth({Player("A", 900), Player("B", 900)});
  Node node;
  node.Open("A");
  // A has 900 again: the caller counts with his own money.
  EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), "  1.) A" + std::string(7 + 11, ' ') + "$900\r\n");
}

TEST_F(MonthlyRolloverTest, OnePlayerIsTheBest) {
  LastMonth({Player("NEMO", 12345.6)});
  Node node;
  node.Open("NEMO");
  EXPECT_EQ(node.monthEnd,
            (std::vector<MonthEndStep>{MonthEndStep::Updating, MonthEndStep::Writing, MonthEndStep::Completed}));
  // No sort, and he is the best.
  EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), "  1.) NEMO" + std::string(7 + 8, ' ') + "$12,345\r\n");
}

TEST_F(MonthlyRolloverTest, OnlyTheMonthIsCompared) {
  struct Case {
    const char* what;
    std::string today;
    std::string numonth;
    bool ends;
  } cases[] = {
      {"a new month", "04-01-1995", "03-31-1995\r\n", true},
      {"same month, a year later", "03-28-1996", "03-02-1995\r\n", false},
      {"same month", "06-15-1995", "06-01-1995\r\n", false},
      {"an empty file", "06-15-1995", "", false},
      {"a line too short", "06-15-1995", "6\r\n", true},
      {"an empty line", "06-15-1995", "\r\n", true},
      {"any line of several", "06-15-1995", "06-01-1995\r\n05-01-1995\r\n", true},
      {"no line end", "06-15-1995", "06-01-1995", false},
  };
  for (const Case& c : cases) {
    InTempDir own;
    LastMonth({Player("A", 500), Player("B", 700)});
    WriteFile("NUMONTH.DAT", c.numonth);
    Node node(c.today);
    node.Open("A");
    EXPECT_EQ(PlayersOnDisk().size(), c.ends ? 1u : 2u) << c.what;
    EXPECT_EQ(ReadFile("NUMONTH.DAT"), c.ends ? c.today + "\r\n" : c.numonth) << c.what;
    EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(c.ends ? 10000 : 54321)) << c.what;
    EXPECT_EQ(node.EndedTheMonth(), c.ends) << c.what;
    if (c.ends) {
      EXPECT_EQ(PlayersOnDisk()[0].LastPlayed, c.today) << c.what;
    }
  }
}

// The state a month's end leaves when it stops at some point, and what the
// next call makes of it: a month's end that had ended the month is
// finished, any other is done again.
TEST_F(MonthlyRolloverTest, AnInterruptedMonthsEndIsFinishedOrDoneAgain) {
  const std::string winnerLine = "  1.) RICH" + std::string(7 + 8, ' ') + "$99,999\r\n";
  const std::string kid = EncodePlayer({Pad("KID", 23), 10000, "06-15-1995", 1});
  const NewMonthFiles written{winnerLine, EncodeBank(10000), kid, "06-15-1995\r\n"};
  NewMonthFiles halfBank = written;
  halfBank.bank = "\x01\x02\x03";
  NewMonthFiles halfMonth = written;
  halfMonth.month = "06-1";
  struct Case {
    const char* what;
    StoppedAfter done;
    NewMonthFiles files;
    bool links;
    bool finished;  // the interrupted month's end stands; else it is done again
  } cases[] = {
      {"the directory made", StoppedAfter::Made, written, true, false},
      {"half a new file", StoppedAfter::WroteBank, halfBank, true, false},
      {"all written, none renamed", StoppedAfter::KeptMonth, written, true, false},
      {"the new NUMONTH half written", StoppedAfter::WroteMonth, halfMonth, true, false},
      {"renamed up to NUMONTH.DAT", StoppedAfter::MonthEnded, written, true, true},
      {"renamed up to BANK.DAT", StoppedAfter::MovedBank, written, true, true},
      {"all renamed, the directory left", StoppedAfter::MovedPlayers, written, true, true},
      {"no hard links: all written, none renamed", StoppedAfter::KeptMonth, written, false, false},
      {"no hard links: renamed up to NUMONTH.DAT", StoppedAfter::MonthEnded, written, false, true},
      {"no hard links: renamed up to LMNTHWIN.DAT", StoppedAfter::MovedWinner, written, false, true},
  };
  for (const Case& c : cases) {
    InTempDir own;
    LastMonth({Player("RICH", 99999), Player("POOR", 5)});
    StopMonthEnd(c.done, c.files, c.links);
    Node node;
    node.Open("MOM");
    std::vector<PlayerRecord> players = PlayersOnDisk();
    std::vector<std::string> names;
    for (const PlayerRecord& p : players) names.push_back(p.Name);
    if (c.finished) {
      EXPECT_EQ(names, (std::vector<std::string>{Pad("KID", 23), Pad("MOM", 23)})) << c.what;
      EXPECT_EQ(node.files.RecordNo, 2) << c.what;
      EXPECT_FALSE(node.EndedTheMonth()) << c.what;
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{Pad("MOM", 23)})) << c.what;
      EXPECT_TRUE(node.EndedTheMonth()) << c.what;
    }
    EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), winnerLine) << c.what;
    EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(10000)) << c.what;
    EXPECT_EQ(ReadFile("NUMONTH.DAT"), "06-15-1995\r\n") << c.what;
    EXPECT_EQ(DirectoryNames(),
              (std::set<std::string>{"BANK.DAT", "LMNTHWIN.DAT", "NUMONTH.DAT", "PLAYERS.DAT", "TAVROWIN.DAT"}))
        << c.what;
  }
}

// The month had ended, but the players file left to rename is no whole
// record: it never takes the name, and the rest of the month's end is
// made from the files in place.
TEST_F(MonthlyRolloverTest, AHalfMadeFileNeverTakesARealName) {
  for (bool links : {true, false}) {
    InTempDir own;
    LastMonth({Player("RICH", 99999)});
    NewMonthFiles files{"  1.) RICH\r\n", EncodeBank(10000), "KID", "06-15-1995\r\n"};
    StopMonthEnd(StoppedAfter::MonthEnded, files, links);
    Node node;
    node.Open("MOM");
    ASSERT_EQ(PlayersOnDisk().size(), 1u) << links;
    EXPECT_EQ(PlayersOnDisk()[0].Name, Pad("MOM", 23)) << links;
    EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), "  1.) RICH" + std::string(7 + 8, ' ') + "$99,999\r\n") << links;
    EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(10000)) << links;
    EXPECT_EQ(DirectoryNames(),
              (std::set<std::string>{"BANK.DAT", "LMNTHWIN.DAT", "NUMONTH.DAT", "PLAYERS.DAT", "TAVROWIN.DAT"}))
        << links;
  }
}

// Another user's door shares the files (they are writable by the group)
// and was killed after its month's end had ended the month: its staging
// directory may be looked into, never changed. The month's end is finished
// from the files in place, once; the directory is left for its owner.
TEST_F(MonthlyRolloverTest, AnotherUsersMonthsEndIsFinishedFromTheFilesInPlace) {
  if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to make a directory of another user";
  const std::string winnerLine = "  1.) RICH" + std::string(7 + 8, ' ') + "$99,999\r\n";
  const NewMonthFiles written{winnerLine, EncodeBank(10000), EncodePlayer({Pad("KID", 23), 10000, "06-15-1995", 1}),
                              "06-15-1995\r\n"};
  struct Case {
    const char* what;
    StoppedAfter done;
    bool groupMayWrite;  // PLAYERS.DAT is writable by the group the other user shares
    bool finished;
  } cases[] = {
      {"the month ended", StoppedAfter::MonthEnded, true, true},
      {"renamed up to BANK.DAT", StoppedAfter::MovedBank, true, true},
      {"all renamed", StoppedAfter::MovedPlayers, true, false},
      {"not yet ended (the month's end is done again)", StoppedAfter::KeptMonth, true, false},
      {"by a user who could not write PLAYERS.DAT", StoppedAfter::MovedBank, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InTempDir own;
    LastMonth({Player("RICH", 99999), Player("POOR", 5)});
    ASSERT_EQ(chown("PLAYERS.DAT", 0, testing_support::SharedGroup), 0);
    ASSERT_EQ(chmod("PLAYERS.DAT", c.groupMayWrite ? 0664 : 0644), 0);
    std::string theirs = StopMonthEnd(c.done, written);
    ASSERT_EQ(chown(theirs.c_str(), testing_support::PlanterUser, testing_support::SharedGroup), 0);
    const std::set<std::string> staged = testing_support::NamesIn(theirs);

    Node node;
    node.Open("MOM");
    std::vector<std::string> names;
    for (const PlayerRecord& p : PlayersOnDisk()) names.push_back(text::TrimRight(p.Name));
    if (c.done < StoppedAfter::MonthEnded) {
      EXPECT_EQ(names, std::vector<std::string>{"MOM"});
      EXPECT_TRUE(node.EndedTheMonth());
    } else if (c.finished) {
      EXPECT_EQ(names, std::vector<std::string>{"MOM"});
      EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), winnerLine);
      EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(10000));
    } else if (c.done == StoppedAfter::MovedPlayers) {
      EXPECT_EQ(names, (std::vector<std::string>{"KID", "MOM"}));
    } else {
      // Nobody's month's end: last month's players stay.
      EXPECT_EQ(names, (std::vector<std::string>{"RICH", "POOR", "MOM"}));
    }
    EXPECT_EQ(ReadFile("NUMONTH.DAT"), "06-15-1995\r\n");
    // Theirs, as they left it.
    EXPECT_EQ(testing_support::NamesIn(theirs), staged);

    // The next call finds the month's end finished.
    Node next;
    next.Open("NED");
    EXPECT_EQ(PlayersOnDisk().back().Name, Pad("NED", 23));
    EXPECT_EQ(PlayersOnDisk().size(), names.size() + 1);
  }
}

TEST_F(MonthlyRolloverTest, ANodeInTheMiddleOfACallJoinsTheNewMonth) {
  LastMonth({Player("RICH", 99999)});
  WriteFile("NUMONTH.DAT", "05-02-1995\r\n");
  Node early("05-31-1995");
  early.Open("EARLY");
  EXPECT_EQ(early.files.RecordNo, 2);
  early.files.Player.Bank = 3;
  early.files.SavePlayer();

  Node late("06-01-1995");
  late.Open("LATE");
  ASSERT_EQ(PlayersOnDisk().size(), 1u);

  // EARLY's next turn: the files he had open are last month's.
  early.files.ReloadRecords();
  EXPECT_EQ(early.files.RecordNo, 2);
  EXPECT_EQ(early.files.Player.Bank, 10000);
  EXPECT_EQ(early.files.TavroBank(), 10000);
  early.files.AddToTavroBank(40);
  EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(10040));
  std::vector<PlayerRecord> players = PlayersOnDisk();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].Name, Pad("LATE", 23));
  EXPECT_EQ(players[1].Name, Pad("EARLY", 23));
}

// Two nodes whose callers both open the new month: one month's end, and
// both callers in the new players file.
TEST_F(MonthlyRolloverTest, TwoNodesAtOnceEndTheMonthOnce) {
  for (int round = 0; round < 20; ++round) {
    InTempDir own;
    std::vector<PlayerRecord> last;
    for (int i = 0; i < 500; ++i) last.push_back(Player("P" + std::to_string(i), i));
    last.push_back(Player("RICH", 99999));
    LastMonth(last);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
      children[c] = fork();
      if (children[c] == 0) {
        Node node;
        node.Open(c == 0 ? "ANN" : "BOB");
        _exit(node.EndedTheMonth() ? 1 : 0);
      }
    }
    int ended = 0;
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      ended += WEXITSTATUS(status);
    }
    EXPECT_EQ(ended, 1);
    std::set<std::string> names;
    for (const PlayerRecord& p : PlayersOnDisk()) names.insert(p.Name);
    EXPECT_EQ(names, (std::set<std::string>{Pad("ANN", 23), Pad("BOB", 23)}));
    EXPECT_EQ(ReadFile("PLAYERS.DAT").size(), 86u);
    EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), "  1.) RICH" + std::string(7 + 8, ' ') + "$99,999\r\n");
  }
}

}  // namespace
}  // namespace records
