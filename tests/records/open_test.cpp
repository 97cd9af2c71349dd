// OpenGameFiles and the record operations of a call.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <random>

#include "records_fixture.h"

namespace records {
namespace {

// The blank after the first \xFE also ends the hex escape, which would otherwise run on into any
// hex digit that followed it.
const std::string NewGameLine = "\xFE NEW GAME INITIATED - NO RECORDS! \xFE\r\n";

using OpenGameFilesTest = RecordsTest;

// The call starts in an empty directory, so each file found afterwards was made by Open or
// CloseGameFiles. The set of names is compared whole: a leftover temporary file fails the test
// just as a missing data file does.
TEST_F(OpenGameFilesTest, FirstCallLeavesExactlyTheListedFiles) {
  Node node;
  node.Open("NEMO");
  node.files.CloseGameFiles();

  EXPECT_EQ(DirectoryNames(),
            (std::set<std::string>{"BANK.DAT", "LMNTHWIN.DAT", "NUMONTH.DAT", "PLAYERS.DAT", "TAVROWIN.DAT"}));
  // One record is 43 bytes: the name padded with blanks to 23 (4 + 19 here), the bank as an 8-byte
  // little-endian double (10000), the date in 10 and the turn in 2, low byte first. The strings
  // with NULs are given their lengths, since a plain literal would end at its first NUL.
  EXPECT_EQ(ReadFile("PLAYERS.DAT"), "NEMO" + std::string(19, ' ') + std::string("\0\0\0\0\0\x88\xC3\x40", 8) +
                                         "06-15-1995" + std::string("\x01\x00", 2));
  EXPECT_EQ(ReadFile("BANK.DAT"), std::string("\0\0\0\0\0\x88\xC3\x40", 8));
  // The same layout as a real winner: 23 characters of name, which the words "No Winners as of:"
  // and six blanks fill exactly, then the 10 of the date.
  EXPECT_EQ(ReadFile("TAVROWIN.DAT"), "No Winners as of:      06-15-1995");
  EXPECT_EQ(ReadFile("NUMONTH.DAT"), "06-15-1995\r\n");
  EXPECT_EQ(ReadFile("LMNTHWIN.DAT"), NewGameLine);

  EXPECT_EQ(node.files.RecordNo, 1);
  EXPECT_EQ(node.files.PlayerCount, 1);
  EXPECT_EQ(node.files.TavroBank(), 10000);
  EXPECT_EQ(node.files.Player.Turn, 1);
  EXPECT_EQ(node.files.Winner.Name, "No Winners as of:      ");
  EXPECT_EQ(node.files.Winner.Date, "06-15-1995");
  // No month's end: not one of its steps told.
  EXPECT_TRUE(node.monthEnd.empty());
}

// The data files a first call makes are for the door's user and group
// alone; those of earlier versions that others could open are made so at
// the next call, each told once for the sysop's log.
TEST_F(OpenGameFilesTest, DataFilesAreNotForOthers) {
  // Under this mask a file asked for with mode 0666 comes out as 0644, so the 0640 expected below
  // cannot come from the mask alone. The mask belongs to the whole process, which is why the old
  // one is put back at the end.
  mode_t before = umask(022);
  {
    Node node;
    std::vector<std::string> told;
    node.files.OnNotice = [&](const std::string& notice) { told.push_back(notice); };
    node.Open("NEMO");
    node.files.CloseGameFiles();
    // The streamed part runs only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(told.empty()) << told.front();
  }
  const char* files[] = {"BANK.DAT", "LMNTHWIN.DAT", "NUMONTH.DAT", "PLAYERS.DAT", "TAVROWIN.DAT"};
  for (const char* name : files) {
    struct stat st {};
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
    // Opens the file to others again, as the setting for the calls of the next loop.
    ASSERT_EQ(chmod(name, 0644), 0);
  }
  std::vector<std::string> told;
  // Both calls add to the same list. The first has to mend and tell each file, the second has to
  // find nothing left to tell; a repeated notice would make the list longer than expected.
  for (int call = 0; call < 2; ++call) {
    Node node;
    node.files.OnNotice = [&](const std::string& notice) { told.push_back(notice); };
    node.Open("NEMO");
    node.files.CloseGameFiles();
  }
  // The order in which the files are opened is not tested. Sorting matches the notices to the
  // expected ones, which are built from a list already in alphabetical order.
  std::sort(told.begin(), told.end());
  std::vector<std::string> expected;
  for (const char* name : files) {
    expected.push_back(std::string(name) + ": others than the door's user and group could open it (mode 0644); made 0640");
    struct stat st {};
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
  }
  EXPECT_EQ(told, expected) << "each told once";
  umask(before);
}

// Callers coming back to a file of earlier players.
TEST_F(OpenGameFilesTest, FindsOrAddsTheCaller) {
  // Each case gives the stored records and the caller, then what the call must find. The rules
  // show in pairs: a bank of 0 last played on 06-14 becomes 10000 with turn 1, while the same bank
  // played on 06-15, today, stays 0 and keeps turn 7.
  struct Case {
    const char* what;
    std::vector<PlayerRecord> stored;
    std::string caller;
    int recordNo;
    int playerCount;
    double bank;
    int turn;
  } cases[] = {
      {"broke, same day: no fresh start", {Player("NEMO", 0, "06-15-1995", 7)}, "NEMO", 1, 1, 0, 7},
      {"broke, next day", {Player("NEMO", 0, "06-14-1995", 7)}, "NEMO", 1, 1, 10000, 1},
      {"in debt, next day", {Player("NEMO", -50, "06-14-1995", 7)}, "NEMO", 1, 1, 10000, 1},
      {"500, next day", {Player("NEMO", 500, "06-14-1995", 7)}, "NEMO", 1, 1, 500, 1},
      {"500, same day", {Player("NEMO", 500, "06-15-1995", 7)}, "NEMO", 1, 1, 500, 7},
      {"not a number, next day", {Player("NEMO", std::nan(""), "06-14-1995", 7)}, "NEMO", 1, 1, 10000, 1},
      {"second record", {Player("ANN", 1, "06-15-1995"), Player("NEMO", 42, "06-15-1995", 3)}, "NEMO", 2, 2, 42, 3},
      {"prefix: BOB finds BOBBY", {Player("BOBBY", 77, "06-15-1995", 4)}, "BOB", 1, 1, 77, 4},
      {"case matters: bob is new", {Player("BOB", 77, "06-15-1995", 4)}, "bob", 2, 2, 10000, 1},
      {"the first match wins", {Player("BOBBY", 1), Player("BOB", 2)}, "BOB", 1, 2, 1, 1},
      {"an empty name finds record 1", {Player("ANN", 9, "06-15-1995", 2), Player("BOB", 2)}, "", 1, 2, 9, 2},
      {"23 characters", {Player("ABCDEFGHIJKLMNOPQRSTUVW", 5, "06-15-1995", 2)}, "ABCDEFGHIJKLMNOPQRSTUVW", 1, 1, 5, 2},
      {"longer: its first 23", {Player("ABCDEFGHIJKLMNOPQRSTUVW", 5, "06-15-1995", 2)}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       1, 1, 5, 2},
      {"trailing blank of the field", {Player("BOB", 3, "06-15-1995", 2)}, "BOB ", 1, 1, 3, 2},
  };
  for (const Case& c : cases) {
    // A directory for each case, so that no case meets the files of the one before.
    InTempDir own;
    WriteFile("PLAYERS.DAT", PlayersBytes(c.stored));
    // A date in the month of the call, so that Open does not end the month and the stored players
    // are still there to be searched.
    WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
    Node node;
    node.Open(c.caller);
    EXPECT_EQ(node.files.RecordNo, c.recordNo) << c.what;
    EXPECT_EQ(node.files.PlayerCount, c.playerCount) << c.what;
    EXPECT_EQ(node.files.Player.Bank, c.bank) << c.what;
    EXPECT_EQ(node.files.Player.Turn, c.turn) << c.what;
    EXPECT_EQ(node.files.Player.LastPlayed, "06-15-1995") << c.what;
    // The record is on disk, stamped with today, and nothing else moved.
    std::vector<PlayerRecord> disk = PlayersOnDisk();
    ASSERT_EQ(static_cast<int>(disk.size()), c.playerCount) << c.what;
    // RecordNo counts from 1, the vector from 0.
    const PlayerRecord& mine = disk[static_cast<size_t>(c.recordNo - 1)];
    EXPECT_EQ(mine.Bank, c.bank) << c.what;
    EXPECT_EQ(mine.LastPlayed, "06-15-1995") << c.what;
    for (size_t i = 0; i < c.stored.size(); ++i) {
      // For the records of other players only the name is compared, padded because the file holds
      // all 23 characters of it.
      if (static_cast<int>(i) + 1 != c.recordNo) {
        EXPECT_EQ(disk[i].Name, Pad(c.stored[i].Name, 23)) << c.what;
      }
    }
  }
}

// The file is read in blocks: a match far into it, and a second record of
// the same name further on, must still give the first one.
TEST_F(OpenGameFilesTest, TheFirstMatchWinsPastTheFirstBlock) {
  // 3000 records make 129000 bytes, and record 1600 begins at byte 68757. The two NEMO records sit
  // at indexes 1599 and 2499, and their banks end in .5 so that neither can be mistaken for the
  // whole-number bank of a filler record.
  std::vector<PlayerRecord> stored;
  for (int i = 1; i <= 3000; ++i) stored.push_back(Player("P" + std::to_string(i), i, "06-15-1995", 2));
  stored[1599] = Player("NEMO", 1600.5, "06-15-1995", 4);
  stored[2499] = Player("NEMO", 2500.5, "06-15-1995", 9);
  WriteFile("PLAYERS.DAT", PlayersBytes(stored));
  WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
  Node node;
  node.Open("NEMO");
  EXPECT_EQ(node.files.RecordNo, 1600);
  EXPECT_EQ(node.files.PlayerCount, 3000);
  EXPECT_EQ(node.files.Player.Bank, 1600.5);
  EXPECT_EQ(node.files.Player.Turn, 4);
  EXPECT_EQ(PlayersOnDisk().size(), 3000u);
  EXPECT_EQ(PlayersOnDisk()[2499].Bank, 2500.5);
}

// The name has 35 characters and the record holds 23. The search must cut it just as the writer
// does; if it compared the full name, no stored record would match and each of the three calls
// would add another.
TEST_F(OpenGameFilesTest, LongNameKeepsOneRecordForTheMonth) {
  const std::string name = "MAXIMILIAN ALEXANDER VON HOHENSTEIN";
  for (int call = 0; call < 3; ++call) {
    Node node;
    node.Open(name);
    EXPECT_EQ(node.files.RecordNo, 1);
  }
  ASSERT_EQ(PlayersOnDisk().size(), 1u);
  EXPECT_EQ(PlayersOnDisk()[0].Name, name.substr(0, 23));
}

// A stored bank counts only if it has its full 8 bytes and is above zero. Three bytes of 7777
// therefore give 10000, and so does a value that is not a number, which no comparison finds above
// zero.
TEST_F(OpenGameFilesTest, TavroBankNotAboveZeroStartsAgain) {
  struct Case {
    const char* what;
    std::string stored;  // absent when "-"
    double bank;
  } cases[] = {
      {"missing", "-", 10000},
      {"empty", "", 10000},
      {"zero", EncodeBank(0), 10000},
      {"negative", EncodeBank(-250), 10000},
      {"not a number", EncodeBank(std::nan("")), 10000},
      {"cut short", EncodeBank(7777).substr(0, 3), 10000},
      {"kept", EncodeBank(7777.5), 7777.5},
      {"kept, extra bytes after it", EncodeBank(31337) + "xyz", 31337},
  };
  for (const Case& c : cases) {
    InTempDir own;
    if (c.stored != "-") WriteFile("BANK.DAT", c.stored);
    Node node;
    node.Open("NEMO");
    EXPECT_EQ(node.files.TavroBank(), c.bank) << c.what;
    // Only the first 8 bytes are compared, since a file with extra bytes after the bank may keep
    // them.
    EXPECT_EQ(ReadFile("BANK.DAT").substr(0, 8), EncodeBank(c.bank)) << c.what;
  }
}

// The record count is the length divided by 43, rounded to the nearest: 86 + 21 = 107 bytes give
// 2.49, so 2 records, and 86 + 22 = 108 give 2.51, so 3. A new caller goes after the counted
// records, at byte 86 in the first case and at byte 129 in the second.
TEST_F(OpenGameFilesTest, LengthNotAMultipleOf43IsCountedByRounding) {
  std::string two = PlayersBytes({Player("ANN", 1), Player("BOB", 2)});
  std::string carol = EncodePlayer(Player("CAROL", 900));
  struct Case {
    const char* what;
    std::string tail;
    std::string caller;
    int recordNo;
    size_t length;
  } cases[] = {
      // 21 bytes over: two records; the new caller overwrites the tail.
      {"short tail, new caller", carol.substr(0, 21), "DAVE", 3, 129},
      // 22 bytes over: the tail counts as record 3 and the new caller is 4.
      {"long tail, new caller", carol.substr(0, 22), "DAVE", 4, 172},
      // A cut record that names the caller is his, and is written back whole.
      {"long tail is the caller", carol.substr(0, 30), "CAROL", 3, 129},
  };
  for (const Case& c : cases) {
    InTempDir own;
    WriteFile("PLAYERS.DAT", two + c.tail);
    WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
    Node node;
    node.Open(c.caller);
    EXPECT_EQ(node.files.RecordNo, c.recordNo) << c.what;
    std::string bytes = ReadFile("PLAYERS.DAT");
    EXPECT_EQ(bytes.size(), c.length) << c.what;
    EXPECT_EQ(bytes.substr(static_cast<size_t>(c.recordNo - 1) * 43, 23), Pad(c.caller, 23)) << c.what;
    // The two whole records before the tail must come through unchanged, byte for byte.
    EXPECT_EQ(bytes.substr(0, 86), two) << c.what;
  }
}

// Comparing the directory's names at the end shows that the files were used under the spelling
// they had, and that no second file in capitals was made beside one of them.
TEST_F(OpenGameFilesTest, FilesAreFoundWithoutRegardToCase) {
  WriteFile("players.dat", PlayersBytes({Player("NEMO", 4321, "06-15-1995", 9)}));
  WriteFile("Bank.Dat", EncodeBank(5555));
  WriteFile("numonth.dat", "06-01-1995\r\n");
  WriteFile("lmnthwin.dat", "  1.) OLD\r\n");
  WriteFile("TavroWin.dat", "MERLIN                 06-01-1995");
  Node node;
  node.Open("NEMO");
  EXPECT_EQ(node.files.Player.Bank, 4321);
  EXPECT_EQ(node.files.TavroBank(), 5555);
  EXPECT_EQ(node.files.Winner.Name, "MERLIN                 ");
  EXPECT_EQ(DirectoryNames(),
            (std::set<std::string>{"Bank.Dat", "TavroWin.dat", "lmnthwin.dat", "numonth.dat", "players.dat"}));
}

// Starts each test inside a running call: NEMO is record 1 with 10000, and TAVRO's bank holds
// 10000. The node is a member but is opened only in the constructor's body, after NUMONTH.DAT is
// written, so that the call ends no month.
class CallTest : public RecordsTest {
 protected:
  CallTest() {
    WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
    node.Open("NEMO");
  }
  Node node;
};

// NEMO's record is saved after ANN's has been added behind it. The file must stay at 86 bytes,
// with ANN's record still starting at byte 43, so a save writes at the record's own place and
// neither appends nor cuts the file.
TEST_F(CallTest, SavesWriteWholeRecordsInPlace) {
  Node other;
  other.Open("ANN");
  node.files.Player.Bank = 12345.6;
  node.files.Player.Turn = 4;
  node.files.SavePlayer();
  node.files.Winner = {"NEMO", "06-15-1995"};
  node.files.SaveWinner();
  std::string players = ReadFile("PLAYERS.DAT");
  ASSERT_EQ(players.size(), 86u);
  EXPECT_EQ(players.substr(0, 43), EncodePlayer({"NEMO", 12345.6, "06-15-1995", 4}));
  EXPECT_EQ(players.substr(43, 23), Pad("ANN", 23));
  EXPECT_EQ(ReadFile("TAVROWIN.DAT"), "NEMO                   06-15-1995");
}

// Two nodes hold the same record in memory. What one saves reaches the other only through
// ReloadRecords, which must fetch the player, TAVRO's bank (10000 + 10000) and the winner
// together.
TEST_F(CallTest, ReloadPicksUpWhatAnotherNodeWrote) {
  Node other;
  other.Open("NEMO");
  other.files.Player.Bank = 777;
  other.files.SavePlayer();
  other.files.AddToTavroBank(10000);
  other.files.Winner = {"OTHER", "06-15-1995"};
  other.files.SaveWinner();
  node.files.ReloadRecords();
  EXPECT_EQ(node.files.Player.Bank, 777);
  EXPECT_EQ(node.files.TavroBank(), 20000);
  EXPECT_EQ(node.files.Winner.Name, Pad("OTHER", 23));
}

TEST_F(CallTest, ReadAllPlayersSeesRecordsAddedDuringTheCall) {
  EXPECT_EQ(node.files.ReadAllPlayers().size(), 1u);
  for (const char* name : {"ANN", "BOB"}) {
    Node other;
    other.Open(name);
  }
  std::vector<PlayerRecord> all = node.files.ReadAllPlayers();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].Name, Pad("BOB", 23));
  // Reading all the players also brings PlayerCount up to date, which was 1 when this node opened.
  EXPECT_EQ(node.files.PlayerCount, 3);
}

TEST_F(CallTest, AloneTheBankGetsExactlyTheGamesValue) {
  // Additions whose difference does not come back exactly in doubles.
  for (double stake : {0.1, 0.2, 1e-7, 3.3, 1234.56}) {
    // The sum is made once in doubles and compared exactly, not within a tolerance, against the
    // returned value, the value in memory and the bytes on disk.
    double expected = node.files.TavroBank() + stake;
    EXPECT_EQ(node.files.AddToTavroBank(stake), expected);
    EXPECT_EQ(node.files.TavroBank(), expected);
    EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(expected));
  }
}

// An addition goes to the amount on disk, not to the one the node remembers. ANN's node still
// remembers 10000, yet its 50 must give 10150; adding to its own copy would write 10050 and lose
// NEMO's 100.
TEST_F(CallTest, BankChangesOfTwoNodesBothArrive) {
  Node other;
  other.Open("ANN");
  EXPECT_EQ(node.files.AddToTavroBank(100), 10100);  // NEMO loses 100
  EXPECT_EQ(other.files.AddToTavroBank(50), 10150);  // ANN loses 50, having read 10000
  EXPECT_EQ(DecodeBank(ReadFile("BANK.DAT")), 10150);
  EXPECT_EQ(other.files.TavroBank(), 10150);
  EXPECT_EQ(node.files.TavroBank(), 10100);  // until NEMO's next read
  // A hall win of NEMO's meets a keypunch penalty of ANN's.
  EXPECT_EQ(node.files.TakeTavroBank(), 10150);
  // Taking the bank hands over all that is on disk, ANN's 50 included, and starts it again at
  // 10000. The other node's next 25 must build on that new amount, giving 10025, and not on the
  // 10150 it remembers.
  EXPECT_EQ(node.files.TavroBank(), 10000);
  other.files.AddToTavroBank(25);
  EXPECT_EQ(DecodeBank(ReadFile("BANK.DAT")), 10025);
}

// A hall win puts TAVRO's bank into the player's record before anything
// else: while another process holds that record's lock past the deadline
// the win fails as busy, and TAVRO's bank stays on disk as it was.
TEST_F(CallTest, AHallWinMovesNoMoneyWhileThePlayersRecordIsLocked) {
  node.files.AddToTavroBank(500);
  {
    // A second handle in this same process plays the other process. The test therefore relies on
    // locks that belong to the open file: locks owned by the process would not conflict here.
    platform::RecordFile holder(PlayersFile, PlayerRecordLength);
    ASSERT_TRUE(holder.Open());
    platform::FileLock held;
    // Declared after the handle and so destroyed before it. Both go at the end of this block,
    // which lets the second attempt below succeed.
    ASSERT_TRUE(holder.Lock(held, 0, PlayerRecordLength, platform::LockMode::Shared));
    bool busy = false;
    try {
      node.files.WinTavroBank();
    } catch (const DataFileBusy&) {
      busy = true;
    }
    EXPECT_TRUE(busy);
    EXPECT_EQ(DecodeBank(ReadFile("BANK.DAT")), 10500);
    EXPECT_EQ(DecodePlayer(ReadFile("PLAYERS.DAT")).Bank, 10000);
  }
  // With the lock gone the same call goes through: 10000 + 10500 = 20500 for the player, and
  // TAVRO's bank is back at 10000.
  EXPECT_EQ(node.files.WinTavroBank(), 10500);
  EXPECT_EQ(node.files.Player.Bank, 20500);
  EXPECT_EQ(DecodePlayer(ReadFile("PLAYERS.DAT")).Bank, 20500) << "in the record at once";
  EXPECT_EQ(DecodeBank(ReadFile("BANK.DAT")), 10000);
}

// The new record would start at byte 43, and the limit lets only 20 of its 43 bytes in. The call
// must fail with the file's name and leave the file as it was, without those 20 bytes; otherwise a
// broken tail would stay for the next call to count or overwrite.
TEST_F(CallTest, AShortWriteLeavesNoHalfRecord) {
  std::string before = ReadFile("PLAYERS.DAT");
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write come back with an error that the code can handle.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // afterwards without special rights.
  small.rlim_cur = 43 + 20;  // room for 20 bytes of a new record
  setrlimit(RLIMIT_FSIZE, &small);
  Node other;
  bool failed = false;
  try {
    other.Open("ANN");
  } catch (const DataFileError& e) {
    failed = true;
    EXPECT_EQ(e.file, "PLAYERS.DAT");
    EXPECT_NE(e.what.find("cannot be written"), std::string::npos) << e.what;
  }
  // The limit holds for every file the process writes, so it is lifted before the checks.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadFile("PLAYERS.DAT"), before);
}

// A directory at the file's name cannot be opened as a data file, whoever runs the test; taking
// away permissions would not stop root.
TEST_F(OpenGameFilesTest, AFileThatCannotBeUsedNamesItself) {
  struct Case {
    const char* directory;  // a directory where the data file should be
  } cases[] = {{"PLAYERS.DAT"}, {"BANK.DAT"}, {"TAVROWIN.DAT"}, {"NUMONTH.DAT"}};
  for (const Case& c : cases) {
    InTempDir own;
    std::filesystem::create_directory(c.directory);
    Node node;
    try {
      node.Open("NEMO");
      // Reached only if Open returned without throwing.
      ADD_FAILURE() << c.directory << " went unnoticed";
    } catch (const DataFileError& e) {
      EXPECT_EQ(e.file, c.directory);
      EXPECT_FALSE(e.what.empty());
    }
  }
}

// Two data files that are one file (a link or a second name made by a
// slip) would write over each other's records and wait on their own
// locks: the call is refused before any byte is written.
TEST_F(OpenGameFilesTest, TwoDataFilesThatAreOneFileAreRefused) {
  // The second name is made as a symbolic link or as a hard link. A hard link has no target to
  // look at, so comparing paths would miss it; the files themselves have to be compared. The error
  // names the other file, not PLAYERS.DAT.
  struct Case {
    const char* name;
    bool hardLink;
    const char* file;
    const char* what;
  } cases[] = {
      {"BANK.DAT", false, "BANK.DAT", "is the same file as PLAYERS.DAT"},
      {"TAVROWIN.DAT", false, "TAVROWIN.DAT", "is the same file as PLAYERS.DAT"},
      {"BANK.DAT", true, "BANK.DAT", "is the same file as PLAYERS.DAT"},
      {"NUMONTH.DAT", false, "NUMONTH.DAT", "is the same file as PLAYERS.DAT"},
  };
  for (const Case& c : cases) {
    InTempDir own;
    const std::string players = PlayersBytes({Player("ALICE", 12345)});
    WriteFile("PLAYERS.DAT", players);
    ASSERT_EQ(c.hardLink ? link("PLAYERS.DAT", c.name) : symlink("PLAYERS.DAT", c.name), 0);
    Node node;
    try {
      node.Open("NEMO");
      ADD_FAILURE() << c.name << " went unnoticed";
    } catch (const DataFileError& e) {
      EXPECT_EQ(e.file, c.file);
      EXPECT_EQ(e.what, c.what);
    }
    // ALICE's record alone must be there: NEMO's would already have been added if the check came
    // after the caller's record is written.
    EXPECT_EQ(ReadFile("PLAYERS.DAT"), players) << c.name;
  }
}

}  // namespace
}  // namespace records

namespace records {
namespace {

// Whatever PLAYERS.DAT and BANK.DAT hold, a call runs through start-up, a
// turn, the month's end and the rankings' files, and leaves whole records.
TEST(DamagedFiles, AnyContentIsSurvived) {
  // A fixed seed gives the same rounds on every run, so a round number in a failure message can be
  // run again.
  std::mt19937 random(3);
  const std::string patterns[] = {EncodeBank(std::nan("")), EncodeBank(INFINITY), EncodeBank(-INFINITY),
                                  EncodeBank(1e308), EncodeBank(-0.0), std::string(8, '\xFF')};
  for (int round = 0; round < 300; ++round) {
    InTempDir own;
    // From 0 to 599 bytes: from an empty file to 13 whole records with a tail of 40 bytes.
    std::string players(random() % 600, '\0');
    for (char& c : players) c = static_cast<char>(random());
    // Money that does not compare, or is out of every range.
    for (size_t at = 23; at + 8 <= players.size(); at += 43) {
      // The bank starts at byte 23 of each 43-byte record. About half of the fields get one of the
      // patterns, since random bytes alone would seldom give an infinity or a negative zero.
      if (random() % 2) players.replace(at, 8, patterns[random() % std::size(patterns)]);
    }
    WriteFile("PLAYERS.DAT", players);
    // Keeps 0 to 9 bytes of an 8-byte pattern, so the bank is often empty or cut short and
    // sometimes whole.
    WriteFile("BANK.DAT", patterns[random() % std::size(patterns)].substr(0, random() % 10));
    // Odd rounds start from a date in May and go through a month's end; even rounds keep the
    // damaged players.
    WriteFile("NUMONTH.DAT", round % 2 ? "05-01-1995\r\n" : "06-01-1995\r\n");
    Node node;
    // Every third round the caller's name is cut from the start of the damaged file, up to 29
    // bytes. It can match record 1, be empty, hold NULs or be longer than the name field.
    std::string caller = round % 3 == 0 ? players.substr(0, std::min<size_t>(players.size(), random() % 30)) : "NEMO";
    node.Open(caller);
    node.files.ReloadRecords();
    node.files.AddToTavroBank(10);
    node.files.SavePlayer();
    EXPECT_EQ(node.WriteRankings(), std::vector<std::string>{}) << round;
    EXPECT_GE(node.files.RecordNo, 1);
    EXPECT_EQ(ReadFile("BANK.DAT").size() >= 8, true);
    size_t length = ReadFile("PLAYERS.DAT").size();
    // The file must reach at least the end of the caller's record: for record 3 that is 129 bytes.
    EXPECT_GE(length, static_cast<size_t>(node.files.RecordNo) * 43) << round;
  }
}

}  // namespace
}  // namespace records
