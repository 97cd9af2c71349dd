// The tool beside a call of the built door on a pseudo-terminal: JOHN
// SMITH plays on node 5 while the sysop works on the same files.
#include <functional>
#include <memory>

#include "tests/admin/admin_fixture.h"
#include "tests/e2e/call.h"

namespace admin_test {
namespace {

using testing_support::Reply;
using testing_support::RunOptions;
using testing_support::RunResult;

// DOOR.SYS for JOHN SMITH on node 5.
std::string DoorSysOnNode5() {
  std::string lines = e2e::DoorSys("COM1:", "JOHN SMITH");
  size_t at = 0;
  for (int line = 1; line < 4; ++line) at = lines.find("\r\n", at) + 2;
  return lines.substr(0, at) + "5" + lines.substr(lines.find("\r\n", at));
}

struct Call {
  e2e::Node node;
  std::string Dir() const { return node.dir.Path(); }
  std::vector<PlayerRecord> Players() const {
    std::string bytes = node.dir.Read("PLAYERS.DAT");
    std::vector<PlayerRecord> players;
    for (size_t at = 0; at + PlayerRecordLength <= bytes.size(); at += PlayerRecordLength) {
      players.push_back(DecodePlayer(std::string_view(bytes).substr(at, PlayerRecordLength)));
    }
    return players;
  }
};

// A short call (title, ENTER, quit at the amount prompt, the rankings, the
// winner); atTitle runs while the door waits at the title, before any
// turn, and atAmount while it waits at the first amount prompt.
RunResult PlayShortCall(Call& call, const std::function<void()>& atTitle, const std::function<void()>& atAmount,
                        std::shared_ptr<e2e::ScreenCaller>* seen = nullptr,
                        std::vector<e2e::ScreenCaller::Step> steps = e2e::ShortCall("Q\r")) {
  call.node.Config(2);
  call.node.Title(e2e::DataPath("TAVVOL.ANS"));
  call.node.dir.Write("DOOR.SYS", DoorSysOnNode5());
  std::string today = e2e::Today();
  call.node.dir.Write("PLAYERS.DAT", PlayersBytes({Player("ALICE", 12345, today, 3), Player("BOB", 700, today, 7),
                                                   Player("JOHN SMITH", 10000, today, 2)}));
  auto caller = std::make_shared<e2e::ScreenCaller>(std::move(steps));
  RunOptions options;
  options.directory = call.Dir();
  options.args = {"VELKO.CFG"};
  options.wiring = testing_support::Wiring::Pty;
  options.closeAfterInput = false;
  options.timeoutMs = 30000;
  options.responder = [&](const std::string& output, int quietMs) {
    Reply reply = caller->Answer(output, quietMs);
    // The step's keys are not sent yet: the door still waits there.
    if (!reply.writes.empty() && caller->StepsDone() == 1) atTitle();
    if (!reply.writes.empty() && caller->StepsDone() == 3) atAmount();
    return reply;
  };
  RunResult result = testing_support::RunDoor(options);
  EXPECT_EQ(caller->StepsDone(), 6u) << "stuck on the screen:\n" << caller->Screen().Row(19);
  if (seen != nullptr) *seen = caller;
  return result;
}

TEST(AdminBesideACall, OtherPlayersChangeAndTheCallersRecordIsRefused) {
  Call call;
  std::vector<std::pair<std::string, Ran>> seen;
  auto check = [&](const std::string& when) {
    seen.emplace_back(when + " nodes", Admin({"--json", "nodes"}, call.Dir()));
    seen.emplace_back(when + " set JOHN SMITH", Admin({"set", "JOHN SMITH", "bank", "1"}, call.Dir()));
    seen.emplace_back(when + " delete ALICE", Admin({"delete", "ALICE"}, call.Dir()));
  };
  RunResult r = PlayShortCall(
      call,
      [&] {
        check("title");
        seen.emplace_back("set BOB", Admin({"set", "BOB", "bank", "4242"}, call.Dir()));
        seen.emplace_back("bank", Admin({"bank", "20000"}, call.Dir()));
      },
      [&] { check("amount"); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  ASSERT_EQ(seen.size(), 8u);
  for (const auto& [what, ran] : seen) {
    if (what.ends_with("nodes")) {
      EXPECT_EQ(ran.status, 0) << what;
      EXPECT_TRUE(ran.out.starts_with("{\"nodes\":[{\"node\":5,\"caller\":\"JOHN SMITH\",\"minutesLeft\":")) << ran.out;
      EXPECT_TRUE(ran.out.ends_with(",\"bank\":10000}]}\n")) << ran.out;
    } else if (what.ends_with("set JOHN SMITH")) {
      EXPECT_EQ(ran.status, 3) << what;
      EXPECT_EQ(ran.err, "velko-admin: JOHN SMITH is in a call on node 5; try again when the call has ended\n");
    } else if (what.ends_with("delete ALICE")) {
      EXPECT_EQ(ran.status, 3) << what;
      EXPECT_NE(ran.err.find("node 5 (JOHN SMITH)"), std::string::npos) << ran.err;
    } else {
      EXPECT_EQ(ran.status, 0) << what << ": " << ran.err;
    }
  }
  // The door wrote its own record and TAVRO's bank, nothing of BOB's.
  std::vector<PlayerRecord> players = call.Players();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[1].Bank, 4242);
  EXPECT_EQ(players[2].Bank, 10000);
  EXPECT_EQ(players[2].Turn, 2);
  EXPECT_EQ(e2e::TavroBank(call.node.dir.Read("BANK.DAT")), 20000);
  // The call is over: its node file is gone, and the delete goes through.
  EXPECT_FALSE(call.node.dir.Exists("VELKO.N5"));
  EXPECT_EQ(Admin({"nodes"}, call.Dir()).out, "No call in progress.\n");
  EXPECT_EQ(Admin({"delete", "ALICE"}, call.Dir()).status, 0);
  EXPECT_EQ(call.Players().size(), 2u);
}

TEST(AdminBesideACall, TheMonthEndsWhileACallIsOpen) {
  Call call;
  Ran ended, refused;
  size_t emptied = 99;
  std::vector<PlayerRecord> atAmount;
  RunResult r = PlayShortCall(
      call,
      [&] {
        ended = Admin({"month-end"}, call.Dir());
        emptied = call.Players().size();
      },
      [&] {
        atAmount = call.Players();
        refused = Admin({"set", "JOHN SMITH", "bank", "1"}, call.Dir());
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(emptied, 0u);
  // At its next turn the call joined the new month as a new player would.
  ASSERT_EQ(atAmount.size(), 1u);
  EXPECT_EQ(atAmount[0].Name, Pad("JOHN SMITH", 23));
  EXPECT_EQ(atAmount[0].Bank, 10000);
  EXPECT_EQ(atAmount[0].Turn, 1);
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(call.node.dir.Read("LMNTHWIN.DAT"), "  1.) ALICE" + std::string(7 + 8, ' ') + "$12,345\r\n");
  EXPECT_EQ(call.Players().size(), 1u);
  EXPECT_EQ(e2e::TavroBank(call.node.dir.Read("BANK.DAT")), 10000);
}

// The month ends while the caller sits at the amount prompt: when he quits,
// his rankings and the bulletins are the new month's, as the file stands.
TEST(AdminBesideACall, TheRankingsAfterAMonthsEndAreTheNewMonths) {
  Call call;
  Ran ended;
  std::shared_ptr<e2e::ScreenCaller> caller;
  // Nobody has played the new month: the rankings are an empty box.
  std::vector<e2e::ScreenCaller::Step> steps = e2e::ShortCall("Q\r");
  steps[3].ready = [](const e2e::CallerScreen& s) { return s.RowHas(4, " Hit [ENTER] ") && s.CursorRow() == 24; };
  RunResult r = PlayShortCall(
      call, [] {}, [&] { ended = Admin({"month-end"}, call.Dir()); }, &caller, steps);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ended.status, 0) << ended.err;
  ASSERT_NE(caller, nullptr);
  const e2e::Snapshot* rankings = nullptr;
  for (const auto& s : caller->Snapshots()) {
    if (s.name == "rankings") rankings = &s;
  }
  ASSERT_NE(rankings, nullptr);
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(rankings->Row(row).find("ALICE"), std::string::npos) << row;
    EXPECT_EQ(rankings->Row(row).find("JOHN SMITH"), std::string::npos) << row;
  }
  for (const char* bulletin : {"SCORES.TXT", "SCORES.ANS"}) {
    EXPECT_EQ(call.node.dir.Read(bulletin).find("ALICE"), std::string::npos) << bulletin;
  }
  // The web page names ALICE only as last month's high scorer.
  const std::string page = call.node.dir.Read("SCORES.HTM");
  EXPECT_NE(page.find("Nobody has played in "), std::string::npos);
  EXPECT_EQ(page.find("ALICE"), page.rfind("ALICE"));
  EXPECT_EQ(call.Players().size(), 0u);
}

}  // namespace
}  // namespace admin_test
