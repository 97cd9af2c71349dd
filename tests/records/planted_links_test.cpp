// Symbolic links planted in the data directory by somebody who may write
// it: the door never writes, nor makes, a file through one.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "records/data_file.h"
#include "records_fixture.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace records {
namespace {

namespace fs = std::filesystem;

const std::string VictimBytes = "the door's user's own file\n";

// A directory outside the data directory with the victim in it: the file a
// link points at, and a name that a dangling link points at.
class Victim {
 public:
  Victim() { WriteFile(File(), VictimBytes); }
  std::string File() const { return (dir_ / "victim").string(); }
  std::string Missing() const { return (dir_ / "made-through-a-link").string(); }
  // Nothing was written through a link: the victim as it was, and nothing
  // new beside it.
  void ExpectUntouched(const std::string& what) const {
    EXPECT_EQ(ReadFile(File()), VictimBytes) << what;
    EXPECT_EQ(testing_support::NamesIn(dir_), std::set<std::string>{"victim"}) << what;
  }

 private:
  testing_support::TempDir temp_{testing_support::TempDir::Stay, "victim"};
  fs::path dir_ = temp_.Path();
};

void LastMonth(const std::vector<PlayerRecord>& players) {
  WriteFile("PLAYERS.DAT", PlayersBytes(players));
  WriteFile("BANK.DAT", EncodeBank(54321));
  WriteFile("NUMONTH.DAT", "05-02-1995\r\n");
  WriteFile("LMNTHWIN.DAT", "  1.) OLD WINNER\r\n");
  WriteFile("TAVROWIN.DAT", "MERLIN                 05-20-1995");
}

// The names somebody can know before the door makes them: the month's-end
// files under their old fixed names, temporary names made of the process
// id and a count, and the pattern of the door's new files with digits
// guessed.
std::vector<std::string> GuessableNames() {
  std::vector<std::string> names = {"NUMONTH.NEW", "LMNTHWIN.NEW", "BANK.NEW", "PLAYERS.NEW"};
  std::string pid = std::to_string(getpid());
  for (const char* file : {"SCORES.TXT", "NUMONTH.DAT", "LMNTHWIN.DAT", "TAVROWIN.DAT"}) {
    for (int n = 0; n < 64; ++n) names.push_back(std::string(file) + "." + pid + "." + std::to_string(n) + ".tmp");
  }
  for (const char* guess : {"0000000000000000", "FFFFFFFFFFFFFFFF", "0123456789ABCDEF"}) {
    for (const char* prefix : {"NUMONTH.", "LMNTHWIN.", "BANK.", "PLAYERS."}) {
      names.push_back(std::string(prefix) + guess + ".NEW");
    }
    names.push_back(std::string("SCORES.TXT.") + guess + ".tmp");
  }
  return names;
}

void Plant(const std::vector<std::string>& names, const Victim& victim) {
  for (size_t i = 0; i < names.size(); ++i) {
    // Half point at the victim, half at a file that does not exist yet.
    // A name planted already fails again, as it should.
    if (symlink((i % 2 == 0 ? victim.File() : victim.Missing()).c_str(), names[i].c_str()) != 0) continue;
  }
}

bool IsLink(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

using PlantedLinksTest = RecordsTest;

// A planter that keeps putting its links back while the door ends months
// and writes the bulletin, as fast as it can.
TEST_F(PlantedLinksTest, ARacingPlanterNeverGetsAFileWritten) {
  Victim victim;
  const std::vector<std::string> names = GuessableNames();
  std::atomic<bool> stop{false};
  std::atomic<long> sweeps{0};
  std::thread planter([&] {
    while (!stop) {
      Plant(names, victim);
      ++sweeps;
    }
  });
  const char* months[] = {"06-15-1995", "07-01-1995", "08-31-1995", "09-02-1995"};
  for (int round = 0; round < 40; ++round) {
    std::string today = months[round % 4];
    if (round % 4 == 0) LastMonth({Player("RICH", 99999), Player("POOR", 5)});
    Node node(today);
    ASSERT_NO_THROW(node.Open("CALLER" + std::to_string(round))) << round;
    ASSERT_NO_THROW(node.WriteRankings()) << round;
    EXPECT_EQ(ReadFile("NUMONTH.DAT"), today + "\r\n") << round;
    EXPECT_TRUE(node.EndedTheMonth()) << "round " << round << " ended the month";
    EXPECT_NE(ReadFile("SCORES.TXT").find("CALLER" + std::to_string(round)), std::string::npos) << round;
  }
  stop = true;
  planter.join();
  EXPECT_GT(sweeps.load(), 0);
  victim.ExpectUntouched("after 40 months' ends and bulletins");
  for (const char* file : {"PLAYERS.DAT", "BANK.DAT", "NUMONTH.DAT", "LMNTHWIN.DAT", "TAVROWIN.DAT", "SCORES.TXT"}) {
    EXPECT_FALSE(IsLink(file)) << file;
  }
  // The planter's links are left where it put them: not taken, not followed.
  for (const std::string& name : names) EXPECT_TRUE(IsLink(name)) << name;
}

// A link that wears the pattern of a month's-end directory (or of the
// month's-end files of earlier versions), found by the recovery of an
// interrupted month's end: never taken for one, never followed.
TEST_F(PlantedLinksTest, TheRecoveryTakesOnlyDirectoriesOfItsOwn) {
  struct Case {
    const char* what;
    const char* link;
    std::string victimBytes;  // what the victim holds: a complete file
    bool monthEnded;          // NUMONTH.DAT already the new month's
  } cases[] = {
      {"a players file after the month ended", "PLAYERS.0123456789ABCDEF.NEW",
       EncodePlayer({Pad("KID", 23), 10000, "06-15-1995", 1}), true},
      {"a bank file after the month ended", "BANK.0123456789ABCDEF.NEW", EncodeBank(10000), true},
      {"a winner line after the month ended", "LMNTHWIN.0123456789ABCDEF.NEW", "  1.) KID\r\n", true},
      {"a new NUMONTH before the month ended", "NUMONTH.0123456789ABCDEF.NEW", "06-15-1995\r\n", false},
      {"a month's-end directory after the month ended", "MONTHEND.0123456789ABCDEF.NEW", "", true},
  };
  for (const Case& c : cases) {
    InTempDir own;
    Victim victim;
    WriteFile(victim.File(), c.victimBytes);
    LastMonth({Player("RICH", 99999)});
    if (c.monthEnded) WriteFile("NUMONTH.DAT", "06-15-1995\r\n");
    // The directory: a whole month's end elsewhere, as the door leaves one.
    InTempDir elsewhere(InTempDir::Stay, "elsewhere");
    if (c.victimBytes.empty()) {
      WriteFile(elsewhere.File("PLAYERS.DAT"), EncodePlayer({Pad("KID", 23), 10000, "06-15-1995", 1}));
      WriteFile(elsewhere.File("BANK.DAT"), EncodeBank(10000));
    }
    ASSERT_EQ(symlink(c.victimBytes.empty() ? elsewhere.Path().c_str() : victim.File().c_str(), c.link), 0);
    Node node;
    node.Open("MOM");
    EXPECT_EQ(ReadFile(victim.File()), c.victimBytes) << c.what;
    EXPECT_TRUE(IsLink(c.link)) << c.what;
    if (c.victimBytes.empty()) {
      EXPECT_EQ(ReadFile(elsewhere.File("BANK.DAT")), EncodeBank(10000)) << c.what;
      EXPECT_EQ(ReadFile(elsewhere.File("PLAYERS.DAT")).size(), PlayerRecordLength) << c.what;
    }
    for (const char* file : {"PLAYERS.DAT", "BANK.DAT", "NUMONTH.DAT", "LMNTHWIN.DAT"}) {
      EXPECT_FALSE(IsLink(file)) << c.what << ": " << file;
    }
    std::vector<PlayerRecord> players = PlayersOnDisk();
    // Ended already: the old players stay; else the month ends now.
    ASSERT_EQ(players.size(), c.monthEnded ? 2u : 1u) << c.what;
    EXPECT_EQ(players.back().Name, Pad("MOM", 23)) << c.what;
  }
}

// A data file the door makes is made new: a link at its name that points
// nowhere is refused, never followed to make the file elsewhere.
TEST_F(PlantedLinksTest, ADanglingLinkAtAMissingDataFileIsRefused) {
  for (const char* file : {"PLAYERS.DAT", "BANK.DAT", "TAVROWIN.DAT"}) {
    InTempDir own;
    Victim victim;
    WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
    ASSERT_EQ(symlink(victim.Missing().c_str(), file), 0);
    Node node;
    try {
      node.Open("MOM");
      ADD_FAILURE() << file << ": the call went on";
    } catch (const DataFileError& e) {
      EXPECT_EQ(e.file, file);
      EXPECT_EQ(e.what, "is a symbolic link to no file");
    }
    victim.ExpectUntouched(file);
  }
}

// A link of another user at a data file's name, in a directory the group
// shares: refused with the reason, whether it points at a file or nowhere,
// and nothing is written through it.
TEST_F(PlantedLinksTest, AnotherUsersLinkAtADataFileIsRefused) {
  if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to make a link of another user";
  for (const char* file : {"PLAYERS.DAT", "BANK.DAT", "TAVROWIN.DAT", "NUMONTH.DAT", "LMNTHWIN.DAT"}) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(file) + (dangling ? ", pointing nowhere" : ", pointing at the victim"));
      InTempDir own;
      testing_support::ShareWithGroup(".", geteuid());
      Victim victim;
      LastMonth({Player("RICH", 99999)});
      WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
      std::map<std::string, std::string> before;
      for (const std::string& name : DirectoryNames()) before[name] = ReadFile(name);
      ASSERT_TRUE(testing_support::PlantLinkOver(".", file, dangling ? victim.Missing() : victim.File()));
      before.erase(file);
      const bool textFile = std::string(file) == "NUMONTH.DAT" || std::string(file) == "LMNTHWIN.DAT";
      Node node;
      bool refused = false;
      try {
        node.Open("MOM");
        // LMNTHWIN.DAT is read at the end of the call.
        if (textFile) ReadTextLines(file);
      } catch (const DataFileError& e) {
        refused = true;
        EXPECT_EQ(e.file, file);
        EXPECT_EQ(e.what, "is a symbolic link of another user");
      }
      // A text file's link to no file reads as no file, and is never
      // followed to make one.
      EXPECT_EQ(refused, !(textFile && dangling));
      if (!textFile) {
        // The caller's record is written before the bank and the winner
        // are opened; nothing else changes.
        for (const auto& [name, bytes] : before) {
          if (name != "PLAYERS.DAT") {
            EXPECT_EQ(ReadFile(name), bytes) << name;
          }
        }
      }
      EXPECT_TRUE(IsLink(file));
      victim.ExpectUntouched(file);
    }
  }
}

// A sysop may keep the data files elsewhere and link them in: a link to a
// file that exists is used as before.
TEST_F(PlantedLinksTest, ALinkToAnExistingDataFileIsUsed) {
  Victim shared;  // here: the sysop's own directory
  WriteFile(shared.File(), PlayersBytes({Player("RICH", 99999)}));
  ASSERT_EQ(symlink(shared.File().c_str(), "PLAYERS.DAT"), 0);
  WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
  Node node;
  node.Open("MOM");
  EXPECT_TRUE(IsLink("PLAYERS.DAT"));
  EXPECT_EQ(ReadFile(shared.File()).size(), 2 * PlayerRecordLength);
  EXPECT_EQ(node.files.RecordNo, 2);
}

// A member of the group watches the data directory and swaps every new
// entry (each staging directory of a month's end, of a bulletin) for a
// link to a file the door's user may write, the moment it appears; then
// renames a link of its own over PLAYERS.DAT. Months end, bulletins are
// written, and the victim is never written nor made.
TEST_F(PlantedLinksTest, AWatcherOfAnotherUserNeverGetsAFileWritten) {
  if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to watch as another user";
  testing_support::ShareWithGroup(".", geteuid());
  Victim victim;
  long swaps = 0;
  const char* months[] = {"06-15-1995", "07-01-1995", "08-31-1995", "09-02-1995"};
  for (int round = 0; round < 12; ++round) {
    std::string today = months[round % 4];
    if (round % 4 == 0) LastMonth({Player("RICH", 99999), Player("POOR", 5)});
    testing_support::Watcher watcher(dir.Path(), victim.File(), victim.Missing());
    ASSERT_TRUE(watcher.Watching());
    Node node(today);
    ASSERT_NO_THROW(node.Open("CALLER" + std::to_string(round))) << round;
    ASSERT_NO_THROW(node.WriteRankings()) << round;
    swaps += watcher.Stop();
    EXPECT_EQ(ReadFile("NUMONTH.DAT"), today + "\r\n") << round;
    EXPECT_TRUE(node.EndedTheMonth()) << "round " << round << " ended the month";
    ASSERT_EQ(PlayersOnDisk().size(), 1u) << round;
    EXPECT_EQ(PlayersOnDisk()[0].Name, Pad("CALLER" + std::to_string(round), 23)) << round;
  }
  EXPECT_GT(swaps, 0);
  ASSERT_TRUE(testing_support::PlantLinkOver(dir.Path(), "PLAYERS.DAT", victim.File()));
  Node node("10-01-1995");
  try {
    node.Open("LAST");
    ADD_FAILURE() << "the call went on";
  } catch (const DataFileError& e) {
    EXPECT_EQ(e.file + ": " + e.what, "PLAYERS.DAT: is a symbolic link of another user");
  }
  victim.ExpectUntouched("after the months' ends and the planted PLAYERS.DAT");
}

}  // namespace
}  // namespace records
