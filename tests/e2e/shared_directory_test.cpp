// A door directory that a group shares, as on a board where the BBS's user
// and a sysop's (or another door's) user are in one group: the built door
// and velko-admin run as the BBS's user, and another member of the group
// watches the directory, swapping every new entry for a link to a file of
// the BBS's user the moment it appears, and renames a link of its own over
// PLAYERS.DAT. Calls, a month's end and the tool's writes all go where
// they should; the victim is never written nor made; the planted
// PLAYERS.DAT ends the call cleanly, with the reason in VELKO.LOG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/call.h"
#include "tests/support/other_user.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::ScreenCaller;
using testing_support::DoorUser;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SharedGroup;
using testing_support::TempDir;

const std::string VictimBytes = "the BBS user's own file\n";
const std::vector<std::string> DataFiles = {"PLAYERS.DAT", "BANK.DAT", "NUMONTH.DAT", "LMNTHWIN.DAT",
                                            "TAVROWIN.DAT"};

std::string RecordOf(const std::string& name, double bank, const std::string& date, int16_t turn) {
  std::string record = name;
  record.resize(23, ' ');
  char money[8];
  std::memcpy(money, &bank, 8);
  record.append(money, 8);
  record += date;
  record += static_cast<char>(turn & 0xFF);
  record += static_cast<char>(turn >> 8);
  return record;
}

std::string MoneyBytes(double value) {
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  return std::string(bytes, 8);
}

struct Played {
  RunResult result;
  size_t steps = 0;
};

class SharedDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to run the door and a planter as two users";
    // The checkout may be where the door's user cannot reach: the user runs copies.
    door_ = testing_support::RunnableByAll(VELKO_BINARY);
    admin_ = testing_support::RunnableByAll(VELKO_ADMIN_BINARY);
    if (door_.empty() || admin_.empty()) GTEST_SKIP() << "cannot copy the programs to /tmp for the door's user to run";
    ASSERT_EQ(chmod(victimDir_.Path().c_str(), 0755), 0);
    TempDir::Write(Victim(), VictimBytes);
    ASSERT_EQ(chown(victimDir_.Path().c_str(), DoorUser, DoorUser), 0);
    ASSERT_EQ(chown(Victim().c_str(), DoorUser, DoorUser), 0);
    node_.Ready("DOOR.SYS", e2e::DoorSys("COM1:"), node_.dir.Path() + "/");
    LastMonth();
    testing_support::ShareWithGroup(node_.dir.Path(), DoorUser);
  }

  std::string Victim() const { return victimDir_.File("victim"); }
  std::string Missing() const { return victimDir_.File("made-through-a-link"); }
  std::string File(const std::string& name) const { return node_.dir.File(name); }

  // Last month's files, the BBS user's, not writable by the group (and, as
  // the door leaves them, not for others at all).
  void LastMonth() {
    std::string today = e2e::Today();
    node_.dir.Write("PLAYERS.DAT", RecordOf("RICH", 99999, "05-14-1995", 3) + RecordOf("POOR", 5, "05-14-1995", 3));
    node_.dir.Write("BANK.DAT", MoneyBytes(54321));
    node_.dir.Write("NUMONTH.DAT", (today.substr(0, 2) == "01" ? "02-01-1990" : "01-01-1990") + std::string("\r\n"));
    node_.dir.Write("LMNTHWIN.DAT", "  1.) OLD WINNER\r\n");
    node_.dir.Write("TAVROWIN.DAT", "MERLIN                 05-20-1995");
    for (const std::string& name : node_.dir.Names()) {
      ASSERT_EQ(lchown(File(name).c_str(), DoorUser, SharedGroup), 0) << name;
    }
    for (const std::string& name : DataFiles) ASSERT_EQ(chmod(File(name).c_str(), 0640), 0) << name;
  }

  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : DataFiles) files[name] = node_.dir.Read(name);
    return files;
  }

  // One short call of JANE DOE, the door run as the BBS's user.
  Played Call() {
    auto caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
    node_.dir.Age("DOOR.SYS");
    RunOptions options = e2e::CallerRun(node_.dir.Path(), caller);
    options.program = door_;
    options.user = std::pair{DoorUser, SharedGroup};
    Played played;
    played.result = testing_support::RunDoor(options);
    played.steps = caller->StepsDone();
    return played;
  }

  // velko-admin run as the BBS's user; its exit status.
  int Admin(const std::vector<std::string>& words) {
    std::vector<std::string> all = {admin_, "-d", node_.dir.Path()};
    all.insert(all.end(), words.begin(), words.end());
    return testing_support::RunAs(DoorUser, SharedGroup, [&] {
      std::vector<char*> argv;
      for (std::string& w : all) argv.push_back(w.data());
      argv.push_back(nullptr);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execv(argv[0], argv.data());
      return 127;
    });
  }

  void ExpectVictimUntouched(const std::string& when) const {
    EXPECT_EQ(TempDir::Read(Victim()), VictimBytes) << when;
    EXPECT_EQ(testing_support::NamesIn(victimDir_.Path()), std::set<std::string>{"victim"}) << when;
  }

  void ExpectWholeCall(const Played& played, const std::string& when) const {
    EXPECT_EQ(played.result.status, 0) << when;
    EXPECT_EQ(played.steps, 6u) << when << ": stuck; errors: " << played.result.errors;
    EXPECT_TRUE(node_.dir.Rewritten("DOOR.SYS")) << when;
    EXPECT_EQ(node_.dir.Read("DOOR.SYS"), e2e::DoorSys("COM1:")) << when;
  }

  e2e::Node node_;
  TempDir victimDir_{TempDir::Stay, "victim"};
  std::string door_, admin_;  // the programs, where the door's user can run them
};

TEST_F(SharedDirectory, AWatcherOfAnotherUserGetsNothingWrittenThroughCallsAMonthsEndAndTheTool) {
  long swaps = 0;
  {
    testing_support::Watcher watcher(node_.dir.Path(), Victim(), Missing());
    ASSERT_TRUE(watcher.Watching());
    // The first call of a new month ends last month.
    ExpectWholeCall(Call(), "the month's end");
    std::vector<records::PlayerRecord> players = e2e::Players(node_.dir.Read("PLAYERS.DAT"));
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].Name.substr(0, 8), "JANE DOE");
    EXPECT_EQ(node_.dir.Read("NUMONTH.DAT"), e2e::Today() + "\r\n");
    EXPECT_EQ(node_.dir.Read("LMNTHWIN.DAT").substr(0, 10), "  1.) RICH");
    EXPECT_EQ(e2e::TavroBank(node_.dir.Read("BANK.DAT")).value_or(0), 10000);
    // A call within the month.
    ExpectWholeCall(Call(), "a call within the month");
    EXPECT_EQ(e2e::Players(node_.dir.Read("PLAYERS.DAT")).size(), 1u);
    // The sysop's tool.
    EXPECT_EQ(Admin({"set", "JANE DOE", "bank", "5000"}), 0);
    EXPECT_EQ(Admin({"bank", "25000"}), 0);
    EXPECT_EQ(Admin({"lockout", "add", "Mallory"}), 0);
    EXPECT_EQ(Admin({"delete", "JANE DOE"}), 0);
    EXPECT_EQ(Admin({"month-end"}), 0);
    EXPECT_EQ(e2e::TavroBank(node_.dir.Read("BANK.DAT")).value_or(0), 10000);
    EXPECT_NE(node_.dir.Read("LOCKOUT.USR").find("MALLORY"), std::string::npos);
    swaps = watcher.Stop();
  }
  std::printf("  the watcher swapped %ld entries\n", swaps);
  EXPECT_GT(swaps, 10) << "the watcher swapped next to nothing";
  ExpectVictimUntouched("after the calls, the month's end and the tool");
  for (const std::string& name : DataFiles) {
    EXPECT_FALSE(fs::is_symlink(File(name))) << name;
  }
}

// The planter renames a link of its own over PLAYERS.DAT: the next call is
// refused with the reason in VELKO.LOG, ends cleanly, the drop file goes
// back and no data file changes.
TEST_F(SharedDirectory, AnotherUsersLinkOverPlayersDatEndsTheCallCleanly) {
  for (const std::string& target : {Victim(), Missing()}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(testing_support::PlantLinkOver(node_.dir.Path(), "PLAYERS.DAT", target));
    std::map<std::string, std::string> before = Snapshot();
    fs::remove(File("VELKO.LOG"));
    Played played = Call();
    EXPECT_EQ(played.result.status, 0);
    EXPECT_TRUE(node_.dir.Rewritten("DOOR.SYS"));
    EXPECT_EQ(node_.dir.Read("DOOR.SYS"), e2e::DoorSys("COM1:"));
    EXPECT_EQ(played.result.output.find("PLAYERS.DAT"), std::string::npos) << "told to the caller";
    const std::string log = node_.dir.Read("VELKO.LOG");
    EXPECT_NE(log.find(" node 1: PLAYERS.DAT: is a symbolic link of another user\n"), std::string::npos) << log;
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(fs::is_symlink(File("PLAYERS.DAT")));
    ExpectVictimUntouched("after the call on the planted PLAYERS.DAT");
  }
}

// The sysop keeps PLAYERS.DAT elsewhere and links it in, as the BBS's
// user or as root: the call plays on the linked file.
TEST_F(SharedDirectory, TheSysopsOwnLinkKeepsWorking) {
  node_.dir.Write("NUMONTH.DAT", e2e::Today() + "\r\n");
  TempDir elsewhere(TempDir::Stay, "sysop");
  ASSERT_EQ(chmod(elsewhere.Path().c_str(), 0755), 0);
  ASSERT_EQ(chown(elsewhere.Path().c_str(), DoorUser, DoorUser), 0);
  const std::string kept = elsewhere.File("PLAYERS.DAT");
  fs::rename(File("PLAYERS.DAT"), kept);
  for (uid_t owner : {DoorUser, uid_t{0}}) {
    SCOPED_TRACE(owner == 0 ? "root's link" : "the BBS user's link");
    fs::remove(File("PLAYERS.DAT"));
    fs::create_symlink(kept, File("PLAYERS.DAT"));
    ASSERT_EQ(lchown(File("PLAYERS.DAT").c_str(), owner, SharedGroup), 0);
    Played played = Call();
    ExpectWholeCall(played, "a call on the linked players file");
    EXPECT_EQ(played.result.errors, "");
    EXPECT_TRUE(fs::is_symlink(File("PLAYERS.DAT")));
    std::vector<records::PlayerRecord> players = e2e::Players(TempDir::Read(kept));
    ASSERT_EQ(players.size(), 3u);
    EXPECT_EQ(players[2].Name.substr(0, 8), "JANE DOE");
  }
  EXPECT_FALSE(fs::exists(File("VELKO.LOG")));
}

}  // namespace
