// The one transaction on the data files: the file the name answers now,
// held under one lock, opened again when it was replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "records/codec.h"
#include "records/data_file.h"
#include "tests/support/temp_dir.h"

namespace records {
namespace {

using testing_support::TempDir;

// What another node's month's end does to a file: a new one renamed over
// the name.
void ReplaceByRename(const std::string& name, const std::string& bytes) {
  TempDir::Write(name + ".new", bytes);
  std::filesystem::rename(name + ".new", name);
}

class TransactionTest : public ::testing::Test {
 protected:
  TempDir dir;
};

std::string WholeFile(const DataFile& file) { return file.ReadAt(0, file.Size()); }

TEST_F(TransactionTest, TheBodySeesTheFileTheNameAnswersNow) {
  struct Case {
    const char* name;
    bool openFirst;     // the file is open before the transaction
    bool replaceFirst;  // then replaced by another node
  } cases[] = {
      {"not open yet", false, false},
      {"open and in place", true, false},
      {"open, then replaced", true, true},
  };
  for (const Case& c : cases) {
    TempDir::Write("BANK.DAT", "old file");
    DataFile bank{"BANK.DAT", BankRecordLength};
    if (c.openFirst) bank.Open();
    if (c.replaceFirst) ReplaceByRename("BANK.DAT", "new file");
    int runs = 0;
    for (Access access : {Access::Shared, Access::Exclusive}) {
      std::string seen = UnderWholeFileLock(bank, access, [&](DataFile& file) {
        ++runs;
        return WholeFile(file);
      });
      EXPECT_EQ(seen, c.replaceFirst ? "new file" : "old file") << c.name;
    }
    EXPECT_EQ(runs, 2) << c.name << ": the body runs once per transaction";
  }
}

// A body that replaced the file itself (a month's end it finished) runs
// again on the new one, after the reopen step (where the door joins its
// caller to the new file).
TEST_F(TransactionTest, ABodyThatReplacedTheFileRunsAgainOnTheNewOne) {
  TempDir::Write("PLAYERS.DAT", "last month");
  DataFile players{"PLAYERS.DAT", PlayerRecordLength};
  std::vector<std::string> seen;
  int reopened = 0;
  std::string result = UnderWholeFileLock(
      players, Access::Exclusive,
      [&](DataFile& file) -> std::optional<std::string> {
        seen.push_back(WholeFile(file));
        if (seen.size() == 1) {
          ReplaceByRename("PLAYERS.DAT", "this month");
          return std::nullopt;
        }
        return "done on " + WholeFile(file);
      },
      [&](DataFile& file) {
        ++reopened;
        file.Open();
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"last month", "this month"}));
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(result, "done on this month");
}

// Replaced at every pass (nodes ending months as fast as the tool waits):
// the transaction gives up with its own error instead of looping on, and
// the body never ran on a file that was not the one in place.
TEST_F(TransactionTest, AFileThatKeepsBeingReplacedIsGivenUpOn) {
  TempDir::Write("PLAYERS.DAT", "0");
  DataFile players{"PLAYERS.DAT", PlayerRecordLength};
  players.Open();
  int reopened = 0;
  auto replace = [&](DataFile& file) {
    ++reopened;
    file.Open();
    ReplaceByRename("PLAYERS.DAT", std::to_string(reopened));
  };
  replace(players);
  reopened = 0;
  bool ran = false;
  try {
    UnderWholeFileLock(
        players, Access::Shared,
        [&](DataFile&) {
          ran = true;
          return std::optional<int>(0);
        },
        replace);
    ADD_FAILURE() << "no error";
  } catch (const ReplacedMeanwhile& e) {
    EXPECT_EQ(e.file, "PLAYERS.DAT");
    EXPECT_EQ(e.what, "keeps being replaced by another node");
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(reopened, MaxReplacedPasses);
}

// Exclusive transactions of two nodes (two open files, as two processes
// have) exclude each other: no read-modify-write of TAVRO's bank is lost.
TEST_F(TransactionTest, ExclusiveTransactionsLoseNoChange) {
  TempDir::Write("BANK.DAT", EncodeBank(0));
  constexpr int Changes = 2000;
  auto node = [] {
    DataFile bank{"BANK.DAT", BankRecordLength};
    for (int k = 0; k < Changes; ++k) {
      UnderWholeFileLock(bank, Access::Exclusive, [](DataFile& file) {
        double value = ReadBank(file);
        std::this_thread::yield();
        WriteBank(file, value + 1);
      });
    }
  };
  std::thread first(node), second(node);
  first.join();
  second.join();
  EXPECT_EQ(TempDir::Read("BANK.DAT"), EncodeBank(2 * Changes));
}

// The operations on PLAYERS.DAT that the door and velko-admin share, on
// files made byte by byte.

PlayerRecord Named(const std::string& name, double bank = 100) { return {Field(name, NameWidth), bank, "06-14-1995", 3}; }

std::string Bytes(const std::vector<PlayerRecord>& players) {
  std::string bytes;
  for (const PlayerRecord& p : players) bytes += EncodePlayer(p);
  return bytes;
}

template <class Body>
auto OnPlayers(Access access, Body body) {
  DataFile players{PlayersFile, PlayerRecordLength};
  return UnderWholeFileLock(players, access, body);
}

using PlayersTest = TransactionTest;

// The record a caller plays on is the first whose stored name begins with
// the caller's, as typed.
TEST_F(PlayersTest, APlayerIsFoundAsTheDoorFindsHisCaller) {
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 26 characters, stored cut to 23
  const std::string month = Bytes({Named("BOBBY"), Named("BOB"), Named(longName), Named("bob")}) +
                            EncodePlayer(Named("CUT SHORT")).substr(0, 30);  // counted: more than half a record
  struct Case {
    const char* name;
    std::string caller;
    int64_t n;
  } cases[] = {
      {"a prefix of an earlier name", "BOB", 1},
      {"the whole stored name", "BOBBY", 1},
      {"letter case counts", "bob", 4},
      {"no match in another case", "Bob", 0},
      {"an empty name matches record 1", "", 1},
      {"a name longer than the field", longName, 3},
      {"the record cut short at the end", "CUT SHORT", 5},
      {"nobody", "ZED", 0},
  };
  TempDir::Write(PlayersFile, month);
  for (const Case& c : cases) {
    FoundPlayer found = OnPlayers(Access::Shared, [&](DataFile& players) { return FindPlayer(players, c.caller); });
    EXPECT_EQ(found.n, c.n) << c.name;
    EXPECT_EQ(found.length, static_cast<int64_t>(month.size())) << c.name;
    if (c.n > 0) {
      EXPECT_EQ(found.player.Name.substr(0, c.caller.size()), c.caller.substr(0, NameWidth)) << c.name;
    }
  }
  // A tail of less than half a record is no record.
  TempDir::Write(PlayersFile, Bytes({Named("ANN")}) + "SHORT");
  EXPECT_EQ(OnPlayers(Access::Shared, [](DataFile& players) { return FindPlayer(players, "SHORT"); }).n, 0);
  EXPECT_EQ(OnPlayers(Access::Shared, AllPlayers).size(), 1u);
}

TEST_F(PlayersTest, AllPlayersInFileOrderWithTheTailTheCountCounts) {
  const std::vector<PlayerRecord> three = {Named("C", 3), Named("A", 1), Named("B", 2)};
  TempDir::Write(PlayersFile, Bytes(three) + EncodePlayer(Named("TAIL", 4)).substr(0, 25));
  std::vector<PlayerRecord> all = OnPlayers(Access::Shared, AllPlayers);
  ASSERT_EQ(all.size(), 4u);
  for (size_t k = 0; k < three.size(); ++k) EXPECT_EQ(EncodePlayer(all[k]), EncodePlayer(three[k])) << k;
  EXPECT_EQ(all[3].Name, Field("TAIL", NameWidth));
  EXPECT_EQ(all[3].Bank, 0) << "the bytes past the end read as zero";
}

// A write is one whole record where it belongs, a new one just past the end.
TEST_F(PlayersTest, WritePlayerWritesOneWholeRecord) {
  const std::vector<PlayerRecord> two = {Named("ANN"), Named("BOB")};
  struct Case {
    const char* name;
    std::string before;
    int64_t n;
    std::string after;
  } cases[] = {
      {"the first", Bytes(two), 1, Bytes({Named("NEW", 5), Named("BOB")})},
      {"the last", Bytes(two), 2, Bytes({Named("ANN"), Named("NEW", 5)})},
      {"a new one", Bytes(two), 3, Bytes({Named("ANN"), Named("BOB"), Named("NEW", 5)})},
      {"over a tail cut short", Bytes(two) + "PART", 3, Bytes({Named("ANN"), Named("BOB"), Named("NEW", 5)})},
      {"into an empty file", "", 1, Bytes({Named("NEW", 5)})},
  };
  for (const Case& c : cases) {
    TempDir::Write(PlayersFile, c.before);
    OnPlayers(Access::Exclusive, [&](DataFile& players) { WritePlayer(players, c.n, Named("NEW", 5)); });
    EXPECT_EQ(TempDir::Read(PlayersFile), c.after) << c.name;
  }
}

// A delete replaces the file whole: the others' records byte for byte, and
// a call that has the old file open still has it whole.
TEST_F(PlayersTest, DeletePlayerReplacesTheFileWithoutTheRecord) {
  const std::vector<PlayerRecord> three = {Named("ANN", 1), Named("BOB", 2), Named("CID", 3)};
  for (int64_t n = 1; n <= 3; ++n) {
    TempDir::Write(PlayersFile, Bytes(three));
    DataFile inCall{PlayersFile, PlayerRecordLength};
    inCall.Open();
    int64_t left = OnPlayers(Access::Exclusive, [&](DataFile& players) { return DeletePlayer(players, n); });
    std::vector<PlayerRecord> expected = three;
    expected.erase(expected.begin() + (n - 1));
    EXPECT_EQ(left, 2) << n;
    EXPECT_EQ(TempDir::Read(PlayersFile), Bytes(expected)) << n;
    EXPECT_EQ(inCall.ReadAt(0, 200), Bytes(three)) << n;
    EXPECT_TRUE(inCall.Replaced()) << n;
    // Nothing of the replace is left beside the file.
    size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++names;
    EXPECT_EQ(names, 1u) << n;
  }
}

TEST_F(PlayersTest, TheBankRecord) {
  struct Case {
    const char* name;
    std::string before;
    double read;
  } cases[] = {
      {"empty", "", 0},
      {"cut short", EncodeBank(1234).substr(0, 5), 0},
      {"whole", EncodeBank(1234.5), 1234.5},
  };
  for (const Case& c : cases) {
    TempDir::Write(BankFile, c.before);
    DataFile bank{BankFile, BankRecordLength};
    double read = UnderWholeFileLock(bank, Access::Exclusive, [](DataFile& file) {
      double value = ReadBank(file);
      WriteBank(file, 777);
      return value;
    });
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(TempDir::Read(BankFile), EncodeBank(777)) << c.name;
  }
}

TEST_F(PlayersTest, LastMonthsLineIsTheLastLineOfItsFile) {
  EXPECT_EQ(LastMonthLine(), "") << "no file";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"  1.) NEMO\r\n", "  1.) NEMO"},
      {"OLD\r\n  1.) NEMO\r\n", "  1.) NEMO"},
      {"  1.) NEMO", "  1.) NEMO"},
  };
  for (const auto& [bytes, line] : cases) {
    TempDir::Write(LastMonthFile, bytes);
    EXPECT_EQ(LastMonthLine(), line) << bytes;
  }
}

}  // namespace
}  // namespace records
