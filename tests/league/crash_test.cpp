// The hub killed at any moment of a toss: LEAGUE.DAT always reads, no
// board's packet is taken twice, and whatever the killed toss did not take
// the next one does.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "league/data.h"
#include "tests/league/league_fixture.h"

namespace league_test {
namespace {

class CrashTest : public LeagueTest {
 protected:
  // Members 1:100/10 and on, as many as asked, in the hub's LEAGUE.CFG.
  void AddMembers(int count) {
    std::string text = ConfigText(Hub());
    for (int k = 0; k < count; ++k) {
      league::Address a{1, 100, static_cast<uint16_t>(10 + k), 0};
      text += league::AddressText(a) + " " + KeyText(k) + " Board " + std::to_string(k) + "\r\n";
    }
    WriteFile(Hub().dir + "/LEAGUE.CFG", text);
    chmod((Hub().dir + "/LEAGUE.CFG").c_str(), 0600);
  }
  static std::string KeyText(int k) { return std::string(63, 'a') + "0123456789abcdef"[k % 16]; }

  void Drop(int member, uint64_t sequence, const std::string& copy = "") {
    std::vector<league::Score> players;
    for (int k = 0; k < 100; ++k) players.push_back({"P" + std::to_string(member) + "-" + std::to_string(k), 1000.0 + k, "12-25-2026"});
    league::Packet p = ScoresPacket({1, 100, static_cast<uint16_t>(10 + member), 0}, Hub().address, December, sequence,
                                    std::move(players));
    WriteFile(Hub().inbound + "/m" + std::to_string(member) + "-" + std::to_string(sequence) + copy + ".vlp",
              league::EncodePacket(p, *league::ParseKey(KeyText(member))));
  }
};

TEST_F(CrashTest, AKilledTossLosesNothingAndTakesNothingTwice) {
  constexpr int Members = 12;
  constexpr int Rounds = 200;
  AddMembers(Members);
  std::mt19937 random(7);
  std::vector<uint64_t> newest(Members, 0);
  int killed = 0;
  for (int round = 0; round < Rounds; ++round) {
    // A few members' new packets arrive, some of them twice over.
    for (int m = 0; m < Members; ++m) {
      if (random() % 3 != 0) continue;
      newest[m] += 1 + random() % 5;
      Drop(m, newest[m]);
      if (random() % 4 == 0) Drop(m, newest[m], "-again");  // the same again, under another name
    }
    pid_t pid = fork();
    if (pid == 0) {
      Toss(Hub());
      _exit(0);
    }
    usleep(static_cast<useconds_t>(random() % 20000));
    if (kill(pid, SIGKILL) == 0) ++killed;
    int status = 0;
    waitpid(pid, &status, 0);
    std::string bytes = ReadFile(Hub().dir + "/LEAGUE.DAT");
    league::DataResult read = league::DecodeData(bytes);
    ASSERT_TRUE(read.data) << "round " << round << ": " << read.error;
  }
  // Whatever is left, a toss left alone takes.
  league::TossResult last = Toss(Hub());
  EXPECT_TRUE(last.error.empty()) << last.error;
  league::DataResult read = league::DecodeData(ReadFile(Hub().dir + "/LEAGUE.DAT"));
  ASSERT_TRUE(read.data) << read.error;
  for (int m = 0; m < Members; ++m) {
    if (newest[m] == 0) continue;
    const league::Entry* e = league::FindEntry(*read.data, *league::ParseMonth("2026-12"), {1, 100, static_cast<uint16_t>(10 + m), 0});
    ASSERT_NE(e, nullptr) << "member " << m;
    EXPECT_EQ(e->sequence, newest[m]) << "member " << m;
    EXPECT_EQ(e->players.size(), 100u);
  }
  EXPECT_TRUE(Names(Hub().inbound).empty());
  // Only repeats of what was taken went to bad/.
  for (const std::string& name : Names(Hub().dir + "-mail/bad")) EXPECT_EQ(name[0], 'm') << name;
  EXPECT_GT(killed, Rounds / 2) << "the kills came while tosses ran";
}

}  // namespace
}  // namespace league_test
