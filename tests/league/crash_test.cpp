// The hub killed at any moment of a toss, or of its own call's end: its
// files always read, no board's packet is taken twice, whatever the killed
// one did not do the next toss does, and nothing it was in the middle of
// (a busy flag, a staging directory, a batch) is left behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "league/data.h"
#include "league/internal/table.h"
#include "tests/league/league_fixture.h"

namespace league_test {
namespace {

class CrashTest : public LeagueTest {
 protected:
  static constexpr int Members = 12;

  // Members 1:100/10 and on, in the hub's LEAGUE.CFG.
  void AddMembers() {
    std::string text = ConfigText(Hub());
    for (int k = 0; k < Members; ++k) {
      text += league::AddressText(MemberAddress(k)) + " " + league::PublicKeyText(league::PublicKeyOf(SecretOf(k))) +
              " Board " + std::to_string(k) + "\r\n";
    }
    WriteFile(Hub().dir + "/LEAGUE.CFG", text);
    chmod((Hub().dir + "/LEAGUE.CFG").c_str(), 0600);
  }
  static league::Address MemberAddress(int k) { return {1, 100, static_cast<uint16_t>(10 + k), 0}; }
  static league::SecretKey SecretOf(int k) {
    league::SecretKey key;
    key.seed.fill(static_cast<uint8_t>(0x40 + k));
    return key;
  }

  void Drop(int member, uint64_t sequence, const std::string& copy = "") {
    std::vector<league::Score> players;
    for (int k = 0; k < 100; ++k) players.push_back({"P" + std::to_string(member) + "-" + std::to_string(k), 1000.0 + k, "12-25-2026"});
    league::Packet p = ScoresPacket(MemberAddress(member), Hub().address, December, sequence, std::move(players));
    WriteFile(Hub().inbound + "/m" + std::to_string(member) + "-" + std::to_string(sequence) + copy + ".vlp",
              league::EncodePacket(p, SecretOf(member)));
  }

  // Runs work in a child and kills it after a random moment.
  bool KillDuring(std::mt19937& random, const std::function<void()>& work) {
    pid_t pid = fork();
    if (pid == 0) {
      work();
      _exit(0);
    }
    usleep(static_cast<useconds_t>(random() % 5000));
    bool killed = kill(pid, SIGKILL) == 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return killed && WIFSIGNALED(status);
  }

  void ExpectWhole(int round) {
    league::Result<league::DataRead> read = league::DecodeData(ReadFile(Hub().dir + "/LEAGUE.DAT"));
    ASSERT_TRUE(read.value) << "round " << round << ": " << read.error;
    for (int month : league::TableMonths()) {
      for (const std::string& name : Names(Hub().dir + "/LEAGUE.MON/" + league::MonthText(month))) {
        if (name[0] == '.') continue;  // a write in progress, unnamed until whole
        league::Result<league::Entry> e = league::DecodeEntry(ReadFile(Hub().dir + "/LEAGUE.MON/" + league::MonthText(month) + "/" + name));
        ASSERT_TRUE(e.value) << "round " << round << ": " << name << ": " << e.error;
      }
    }
  }

  // After a toss left alone: no flag, staging or batch of a killed one,
  // and every member has the newest standings placed.
  void ExpectHealed() {
    for (const std::string& name : Names(Hub().dir)) {
      EXPECT_FALSE(name.ends_with(".tmp")) << name << " left in the door's directory";
    }
    for (const std::string& name : Names(Hub().Spool())) {
      EXPECT_FALSE(name.ends_with(".tmp")) << name << " left in the spool";
    }
    for (const std::string& name : Names(Hub().outbound)) {
      EXPECT_TRUE(name.ends_with(".flo")) << name << " left in the outbound";
    }
    league::Result<league::DataRead> read = league::DecodeData(ReadFile(Hub().dir + "/LEAGUE.DAT"));
    ASSERT_TRUE(read.value) << read.error;
    ASSERT_NE(read.value->data.standingsSequence, 0u);
    for (int m = 0; m < Members; ++m) {
      EXPECT_EQ(league::PlacedFor(read.value->data, MemberAddress(m)), read.value->data.standingsSequence) << "member " << m;
      const std::string link = Hub().Spool() + "/standings-" + Tag() + "-" + league::EntryName(MemberAddress(m)) + ".vlp";
      const std::string master = Hub().Spool() + "/.standings-" + Tag() + ".vlp";
      ASSERT_TRUE(fs::exists(link)) << "member " << m;
      EXPECT_TRUE(fs::equivalent(link, master)) << "member " << m << " has the newest standings";
    }
  }
};

TEST_F(CrashTest, AKilledTossLosesNothingAndTakesNothingTwice) {
  constexpr int Rounds = 200;
  AddMembers();
  Enter(Hub());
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
    if (KillDuring(random, [&] { Toss(Hub()); })) ++killed;
    ExpectWhole(round);
  }
  // Whatever is left, a toss left alone takes (a moment later, as the
  // next one comes: a staging directory is known for a killed maker's once
  // it has stood unheld for a moment).
  sleep(3);
  league::TossResult last = Toss(Hub());
  EXPECT_TRUE(last.error.empty()) << last.error;
  for (int m = 0; m < Members; ++m) {
    if (newest[m] == 0) continue;
    league::Result<league::Entry> e = league::ReadTableEntry(December, MemberAddress(m));
    ASSERT_TRUE(e.value) << "member " << m << ": " << e.error;
    EXPECT_EQ(e.value->sequence, newest[m]) << "member " << m;
    EXPECT_EQ(e.value->players.size(), 100u);
  }
  EXPECT_TRUE(Names(Hub().inbound).empty());
  // Only repeats of what was taken went to bad/.
  for (const std::string& name : Names(Hub().Bad())) EXPECT_EQ(name[0], 'm') << name;
  ExpectHealed();
  EXPECT_GT(killed, Rounds / 3) << "the kills came while tosses ran";
}

// The hub's own calls end (its own entry, then its toss) killed at any
// moment: its entry is always whole, and the next toss has it in the
// standings.
TEST_F(CrashTest, AKilledCallEndOnTheHubLeavesEverythingWhole) {
  constexpr int Rounds = 200;
  AddMembers();
  for (int m = 0; m < Members; ++m) Drop(m, 1);
  Toss(Hub());
  std::mt19937 random(11);
  int killed = 0;
  double money = 20000;
  for (int round = 0; round < Rounds; ++round) {
    money += 1;
    const double now = money;
    if (KillDuring(random, [&] { Send(Hub(), {{"BOSS", now, "12-25-2026"}}); })) ++killed;
    ExpectWhole(round);
  }
  sleep(3);
  ASSERT_EQ(Send(Hub(), {{"BOSS", money + 1, "12-25-2026"}}), "");

  league::Result<league::Standings> shown = league::ReadStandings(Enter(Hub()));
  ASSERT_TRUE(shown.value) << shown.error;
  ASSERT_FALSE(shown.value->players.empty());
  EXPECT_EQ(shown.value->players[0].name, "BOSS");
  EXPECT_EQ(shown.value->players[0].money, money + 1);
  ExpectHealed();
  EXPECT_GT(killed, Rounds / 4) << "the kills came while the ends ran";
}

}  // namespace
}  // namespace league_test
