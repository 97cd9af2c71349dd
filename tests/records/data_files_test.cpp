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

std::string WholeFile(const RecordFile& file) { return file.ReadAt(0, file.Size()); }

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
    RecordFile bank{"BANK.DAT", BankRecordLength};
    if (c.openFirst) bank.Open();
    if (c.replaceFirst) ReplaceByRename("BANK.DAT", "new file");
    int runs = 0;
    for (Access access : {Access::Shared, Access::Exclusive}) {
      std::string seen = UnderWholeFileLock(bank, access, [&](RecordFile& file) {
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
  RecordFile players{"PLAYERS.DAT", PlayerRecordLength};
  std::vector<std::string> seen;
  int reopened = 0;
  std::string result = UnderWholeFileLock(
      players, Access::Exclusive,
      [&](RecordFile& file) -> std::optional<std::string> {
        seen.push_back(WholeFile(file));
        if (seen.size() == 1) {
          ReplaceByRename("PLAYERS.DAT", "this month");
          return std::nullopt;
        }
        return "done on " + WholeFile(file);
      },
      [&](RecordFile& file) {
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
  RecordFile players{"PLAYERS.DAT", PlayerRecordLength};
  players.Open();
  int reopened = 0;
  auto replace = [&](RecordFile& file) {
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
        [&](RecordFile&) {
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
    RecordFile bank{"BANK.DAT", BankRecordLength};
    for (int k = 0; k < Changes; ++k) {
      UnderWholeFileLock(bank, Access::Exclusive, [](RecordFile& file) {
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

}  // namespace
}  // namespace records
