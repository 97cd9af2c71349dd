// A caller's name is text, never a command: a name that holds a screen
// clear, a terminal title and a cursor report request is shown as letters
// on every later caller's screen and in every bulletin, and never acts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/call.h"
#include "tests/support/process.h"

namespace {

using namespace std::string_literals;
using e2e::Node;
using e2e::ScreenCaller;

// ESC[2J, an OSC title ended by BEL, ESC[6n.
const std::string EvilName = "EVE\x1b[2J\x1b]0;PWN\x07\x1b[6n";
const std::string EvilShown = "EVE?[2J?]0;PWN??[6n";

// BOB ends each ENTER with telnet's CR NUL and types a NUL of his own
// before his stake, bets 7, then quits.
std::vector<ScreenCaller::Step> BobsCall() {
  return {
      {"title", e2e::AtTitle, {"\r\0"s}},
      {"second", e2e::AtSecondTitle, {"\r\0"s}},
      {"amount", e2e::AtAmount, {"\0"s, "7", "\r\0"s}},
      {"card", e2e::AtCard, {"2"}},
      {"result", e2e::AtResult, {"\r\0"s}},
      {"quit", e2e::AtAmount, {"Q\r\0"s}},
      {"rankings", e2e::AtRankings, {"x"}},
      {"winner", e2e::AtLastMonthsWinner, {"x"}},
      {"goodbye", e2e::AtGoodbye, {}},
  };
}

struct Call {
  std::shared_ptr<ScreenCaller> caller;
  testing_support::RunResult result;
  const e2e::Snapshot* Snap(const std::string& name) const {
    for (const auto& s : caller->Snapshots()) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }
};

Call Play(const Node& node, const std::string& user, std::vector<ScreenCaller::Step> steps) {
  node.Ready("DOOR.SYS", e2e::DoorSys("COM1:", user));
  Call call{std::make_shared<ScreenCaller>(std::move(steps)), {}};
  testing_support::RunOptions options = e2e::CallerRun(node.dir.Path(), call.caller);
  options.args.push_back("-N2");
  call.result = testing_support::RunDoor(options);
  return call;
}

// Nothing of the name's sequences, in any text the door wrote.
void ExpectNoSequence(const std::string& where, const std::string& bytes) {
  EXPECT_EQ(bytes.find("\x1b]"), std::string::npos) << where << ": an OSC";
  EXPECT_EQ(bytes.find('\x07'), std::string::npos) << where << ": a BEL";
  EXPECT_EQ(bytes.find("\x1b[6n"), std::string::npos) << where << ": a cursor report request";
  EXPECT_EQ(bytes.find("EVE\x1b"), std::string::npos) << where << ": the name's ESC";
}

TEST(Names, ANameWithControlSequencesIsShownAsText) {
  Node node;
  Call eve = Play(node, EvilName, e2e::ShortCall("Q\r"));
  ASSERT_EQ(eve.caller->StepsDone(), 6u);
  ExpectNoSequence("EVE's line", eve.result.output);
  ASSERT_NE(eve.Snap("amount"), nullptr);
  const std::string welcome = "Welcome " + EvilShown + "...";
  EXPECT_EQ(eve.Snap("amount")->Text(6, 1, static_cast<int>(welcome.size())), welcome);

  Call bob = Play(node, "BOB", BobsCall());
  ASSERT_EQ(bob.caller->StepsDone(), 9u) << bob.caller->Screen().Row(19);
  ExpectNoSequence("BOB's line", bob.result.output);
  // The NUL after CR NUL typed nothing: the stake is 7.
  ASSERT_NE(bob.Snap("card"), nullptr);
  EXPECT_EQ(bob.Snap("card")->Text(19, 5, 19), "Money at Stake $ 7 ");
  // EVE's letters still stand in the rankings BOB sees.
  const e2e::Snapshot* rankings = bob.Snap("rankings");
  ASSERT_NE(rankings, nullptr);
  bool listed = false;
  for (int row = 4; row <= 22; ++row) listed = listed || rankings->Row(row).find(EvilShown) != std::string::npos;
  EXPECT_TRUE(listed);

  for (const char* bulletin : {"SCORES.TXT", "SCORES.ANS", "SCORES.HTM"}) {
    const std::string bytes = node.dir.Read(bulletin);
    ExpectNoSequence(bulletin, bytes);
    EXPECT_NE(bytes.find(EvilShown), std::string::npos) << bulletin;
  }
  EXPECT_EQ(e2e::Count(node.dir.Read("SCORES.ANS"), "\x1b[2J"), 1u) << "only the file's own clear";
  if (node.dir.Exists("VELKO.LOG")) {
    EXPECT_EQ(node.dir.Read("VELKO.LOG").find('\x1b'), std::string::npos);
  }
  // The record keeps the name's bytes: EVE still plays on hers.
  std::vector<records::PlayerRecord> players = e2e::Players(node.dir.Read("PLAYERS.DAT"));
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].Name, EvilName + std::string(23 - EvilName.size(), ' '));
}

}  // namespace
