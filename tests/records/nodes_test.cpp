// Several nodes on the same files at once, and nodes that die in the
// middle of a month's end.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>

#include "records_fixture.h"
#include "text/text.h"

namespace records {
namespace {

// One node: players of its own and players every node adds, and stakes
// moving TAVRO's bank between them. Returns the sum of its bank changes.
int64_t RunNode(int node, int rounds) {
  Node door;
  door.Open("NODE" + std::to_string(node));
  int64_t moved = 0;
  for (int i = 0; i < rounds; ++i) {
    door.files.ReloadRecords();
    // The swings nearly cancel: with node 0, round 0 gives -3 - 999 = -1002 and round 1 gives -2 +
    // 1000 = 998. No node's running sum falls below -1047, so eight nodes together cannot take the
    // bank from 10000 to zero, where opening a Node would start it again at 10000 and spoil the
    // sum.
    int64_t change = (i % 7 - 3) * (node + 1) + (i % 2 ? 1000 : -999);
    door.files.AddToTavroBank(static_cast<double>(change));
    moved += change;
    if (i % 4 == 0) {
      Node caller;
      // Half the new players are added by every node at the same moment.
      std::string name = i % 8 == 0 ? "SHARED" + std::to_string(i) : "N" + std::to_string(node) + "-" + std::to_string(i);
      caller.Open(name);
      caller.files.AddToTavroBank(-1);  // a keypunch penalty paid out, say
      // Counted here because the change went through the caller's Node, yet it lands in the same
      // BANK.DAT that the parent checks.
      moved -= 1;
    }
  }
  return moved;
}

TEST_F(RecordsTest, EightNodesLoseNoMoneyAndShareNoRecord) {
  const int nodes = 8;
  const int rounds = 800;
  {
    // Sets up the files with a bank of 10000 before the fork. The block ends this Node first, so
    // no child starts with a copy of it.
    Node first;
    first.Open("SYSOP");
  }
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  std::vector<pid_t> children;
  for (int node = 0; node < nodes; ++node) {
    pid_t pid = fork();
    if (pid == 0) {
      // The children keep only the write end. They leave through _exit, so the parent's buffered
      // output and exit handlers do not run a second time; status 2 means an exception, 3 a sum
      // that could not be sent.
      close(pipes[0]);
      int64_t moved = 0;
      try {
        moved = RunNode(node, rounds);
      } catch (...) {
        _exit(2);
      }
      _exit(write(pipes[1], &moved, sizeof moved) == sizeof moved ? 0 : 3);
    }
    children.push_back(pid);
  }
  // The read loop below ends at end of file, which comes only once the parent's own write end is
  // closed too.
  close(pipes[1]);
  int64_t total = 0;
  // Waiting before reading cannot block the children: eight sums of 8 bytes fit in the pipe.
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  int64_t moved;
  int reports = 0;
  while (read(pipes[0], &moved, sizeof moved) == sizeof moved) {
    total += moved;
    ++reports;
  }
  close(pipes[0]);
  ASSERT_EQ(reports, nodes);

  // Exact comparison holds because the changes are whole numbers, which doubles of this size add
  // without rounding, in whatever order the nodes came.
  EXPECT_EQ(DecodeBank(ReadFile("BANK.DAT")), 10000.0 + static_cast<double>(total));
  std::string bytes = ReadFile("PLAYERS.DAT");
  EXPECT_EQ(bytes.size() % PlayerRecordLength, 0u);
  // Counting by name shows both kinds of loss: a shared name added twice counts 2, and a record
  // written over by another node is missing. The expected set is SYSOP, 8 nodes, 100 shared names
  // and 800 names of single nodes, 909 in all.
  std::map<std::string, int> seen;
  for (const PlayerRecord& p : PlayersOnDisk()) {
    ++seen[text::TrimRight(p.Name)];
    EXPECT_EQ(p.Bank, 10000) << p.Name;
    EXPECT_EQ(p.LastPlayed, "06-15-1995") << p.Name;
  }
  std::map<std::string, int> expected{{"SYSOP", 1}};
  for (int node = 0; node < nodes; ++node) {
    expected["NODE" + std::to_string(node)] = 1;
    for (int i = 0; i < rounds; i += 4) {
      expected[i % 8 == 0 ? "SHARED" + std::to_string(i) : "N" + std::to_string(node) + "-" + std::to_string(i)] = 1;
    }
  }
  EXPECT_EQ(seen, expected);
}

// Last month's files, as the killed node finds them.
struct LastMonthSet {
  std::string players, bank, numonth, lmnthwin;
};

// The values differ from those of a fresh month, so a test can tell old from new: the bank is
// 54321 rather than 10000, and RICH's 99999 stands alone above banks of 0 to 96.
LastMonthSet WriteLastMonth() {
  std::vector<PlayerRecord> players;
  for (int i = 0; i < 3000; ++i) players.push_back(Player("P" + std::to_string(i), i % 97));
  players.push_back(Player("RICH", 99999));
  LastMonthSet set{PlayersBytes(players), EncodeBank(54321), "05-02-1995\r\n", "  1.) APRIL        $1\r\n"};
  WriteFile("PLAYERS.DAT", set.players);
  WriteFile("BANK.DAT", set.bank);
  WriteFile("NUMONTH.DAT", set.numonth);
  WriteFile("LMNTHWIN.DAT", set.lmnthwin);
  WriteFile("TAVROWIN.DAT", "MERLIN                 05-20-1995");
  return set;
}

// The month's end runs inside Open, since NUMONTH.DAT still names May. The caller must wait for
// the returned pid.
pid_t StartMonthsEnd() {
  pid_t pid = fork();
  if (pid == 0) {
    Node kid;
    kid.Open("KID");
    _exit(0);
  }
  return pid;
}

TEST_F(RecordsTest, ANodeKilledAnywhereInAMonthsEndLeavesAConsistentSet) {
  const std::string winnerLine = "  1.) RICH" + std::string(7 + 8, ' ') + "$99,999\r\n";
  const std::string kidOnly = EncodePlayer({Pad("KID", 23), 10000, "06-15-1995", 1});
  const std::string dataFiles[] = {"BANK.DAT", "LMNTHWIN.DAT", "NUMONTH.DAT", "PLAYERS.DAT", "TAVROWIN.DAT"};

  // Kills aim at the month's end itself: the window narrows between the
  // latest kill that found nothing begun and the earliest that found it done.
  double early = 0;
  double late = 0;
  {
    // One undisturbed run, in a directory of its own, gives the first upper bound in microseconds.
    InTempDir own;
    WriteLastMonth();
    auto started = std::chrono::steady_clock::now();
    int status;
    waitpid(StartMonthsEnd(), &status, 0);
    late = static_cast<double>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
  }
  std::mt19937 random(5);
  std::map<std::string, int> outcomes;
  for (int round = 0; round < 120; ++round) {
    InTempDir own;
    LastMonthSet old = WriteLastMonth();
    // With early at 3000 and late at 5000 the slack is 520, so the delay falls between 2480 and
    // 5520. Reaching a little past both bounds allows for runs that are slower or faster than
    // earlier ones.
    double slack = (late - early) / 4 + 20;
    double from = std::max(0.0, early - slack);
    double delay = from + std::uniform_real_distribution<double>(0, late + slack - from)(random);
    pid_t kid = StartMonthsEnd();
    struct timespec wait {0, static_cast<long>(delay * 1000)};
    nanosleep(&wait, nullptr);
    // A kid that has already finished stays a zombie until waitpid, so the signal cannot hit
    // another process that took over its pid.
    kill(kid, SIGKILL);
    int status;
    waitpid(kid, &status, 0);
    bool temporary = false;
    for (const std::string& name : DirectoryNames()) temporary = temporary || name.find(".NEW") != std::string::npos;

    // Every file is there, each whole: last month's or this month's.
    for (const std::string& name : dataFiles) ASSERT_TRUE(DirectoryNames().count(name)) << name;
    std::string players = ReadFile("PLAYERS.DAT");
    // Last month's file may also carry one more record of 43 bytes at its end, but the old bytes
    // must stand unchanged before it.
    bool oldPlayers = players.compare(0, old.players.size(), old.players) == 0 &&
                      (players.size() == old.players.size() || players.size() == old.players.size() + 43);
    ASSERT_TRUE(oldPlayers || players == kidOnly) << round;
    std::string bank = ReadFile("BANK.DAT");
    ASSERT_TRUE(bank == old.bank || bank == EncodeBank(10000)) << round;
    std::string numonth = ReadFile("NUMONTH.DAT");
    ASSERT_TRUE(numonth == old.numonth || numonth == "06-15-1995\r\n") << round;
    std::string lmnthwin = ReadFile("LMNTHWIN.DAT");
    ASSERT_TRUE(lmnthwin == old.lmnthwin || lmnthwin == winnerLine) << round;
    // A leftover .NEW file counts as begun even when the data files are all still old, and keeps a
    // round from counting as done.
    bool begun = temporary || !oldPlayers || numonth != old.numonth;
    bool done = !temporary && !oldPlayers && numonth != old.numonth;
    if (!begun) early = std::max(early, delay);
    if (done) late = std::min(late, delay);
    ++outcomes[!begun ? "not begun" : done ? "done" : numonth == old.numonth ? "files being written" : "between renames"];

    // The next call makes one whole month of it.
    Node mom;
    // Opening a Node must finish or redo what the kill cut short. If KID's month was complete, MOM
    // is added after KID; otherwise MOM is alone. RICH must be the winner both ways, which fails
    // if a month's end runs again over players already cleared.
    mom.Open("MOM");
    std::vector<std::string> names;
    for (const PlayerRecord& p : PlayersOnDisk()) names.push_back(text::TrimRight(p.Name));
    bool redone = names == std::vector<std::string>{"MOM"};
    ASSERT_TRUE(redone || names == (std::vector<std::string>{"KID", "MOM"})) << round;
    ASSERT_EQ(ReadFile("LMNTHWIN.DAT"), winnerLine) << round;
    ASSERT_EQ(ReadFile("BANK.DAT"), EncodeBank(10000)) << round;
    ASSERT_EQ(ReadFile("NUMONTH.DAT"), "06-15-1995\r\n") << round;
    for (const std::string& name : DirectoryNames()) {
      ASSERT_EQ(name.find(".NEW"), std::string::npos) << name;
    }
  }
  // Where the kills landed, for whoever reads the log.
  for (const auto& [what, count] : outcomes) std::printf("  %s: %d\n", what.c_str(), count);
}

}  // namespace
}  // namespace records
