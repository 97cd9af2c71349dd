// The built door started the ways Unix BBSes start a stdio door: on a
// pseudo-terminal left in cooked mode, on pipes, on a socket pair, and
// with DOOR.SYS line 1 as Synchronet, WWIV and ENiGMA write it. Each plays
// a short call through to goodbye.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/call.h"
#include "tests/support/process.h"

namespace {

using namespace std::string_literals;
using e2e::Node;
using e2e::ScreenCaller;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Wiring;

using e2e::Rubout;
std::string Rubouts(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += Rubout;
  return s;
}

// Keys a cooked terminal would act on (signals, EOF, line editing, CR/LF
// translation), typed at the amount prompt in rounds of five (the field of
// a 10000 bank), each round backspaced away, then Q and ENTER.
const std::string RoundSignals = "\x03\x1a\x1c\n\x04";   // ^C ^Z ^\ LF ^D
const std::string RoundEditing = "\x15\x16\x17\x12\t";   // ^U ^V ^W ^R TAB
const std::string RoundBytes = "\xe1\x00\x0f\x0e\xff"s;  // CP437 ß, NUL, ^O, ^N, 255
const std::string AmountKeys =
    RoundSignals + "\b\b\b\b\b" + RoundEditing + "\b\b\b\b\b" + RoundBytes + "\b\b\b\b\b" + "Q\r";
// What the door sends for them: every byte as typed but the NUL, which is
// never a character of a line, then the rubouts; Q; and at ENTER the
// black-on-black of a finished line.
const std::string AmountEcho = RoundSignals + Rubouts(5) + RoundEditing + Rubouts(5) + "\xe1\x0f\x0e\xff" + Rubouts(4) +
                               "Q" + "\x1b[0;30;40m";

struct Played {
  std::unique_ptr<Node> node = std::make_unique<Node>();
  std::shared_ptr<ScreenCaller> caller;
  RunResult result;
};

// One short call on a node of its own; the drop file is aged first, so
// that its write-back shows.
Played PlayShortCall(Wiring wiring, const std::string& doorSys, const std::string& amountKeys,
                     const std::string& rankingsKey = "x", const std::string& winnerKey = "x") {
  Played played;
  played.node->Ready("DOOR.SYS", doorSys);
  played.caller = std::make_shared<ScreenCaller>(e2e::ShortCall(amountKeys, rankingsKey, winnerKey));
  RunOptions options = e2e::CallerRun(played.node->dir.Path(), played.caller, wiring);
  options.shareInput = true;
  played.result = testing_support::RunDoor(options);
  return played;
}

// What every complete short call shows, whatever the wiring.
void ExpectCompleteCall(const Played& played, const std::string& doorSys) {
  const RunResult& r = played.result;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(played.caller->StepsDone(), 6u) << "stuck on the screen:\n" << played.caller->Screen().Row(19);
  EXPECT_EQ(r.errors, "");
  // The goodbye screen's 2 s, then the screen cleared and the colour reset.
  EXPECT_GE(r.seconds, 2.0);
  EXPECT_TRUE(r.output.ends_with("\x1b[2J\x1b[H\x1b[0;37;40m"));
  // Written back: rewritten, every line as it was (nothing changed in the call).
  EXPECT_TRUE(played.node->dir.Rewritten("DOOR.SYS"));
  EXPECT_EQ(played.node->dir.Read("DOOR.SYS"), doorSys);
}

// The same call on the three stdio wirings, played side by side.
class StdioLaunch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::map<std::string, std::future<Played>> runs;
    for (auto [name, wiring] :
         {std::pair{"pty", Wiring::Pty}, {"pipes", Wiring::Pipes}, std::pair{"socketpair", Wiring::SocketPair}}) {
      // Ctrl+C and Ctrl+\ are also the keys at the rankings and the winner box.
      runs[name] =
          std::async(std::launch::async, PlayShortCall, wiring, e2e::DoorSys("COM1:"), AmountKeys, "\x03", "\x1c");
    }
    played_ = new std::map<std::string, Played>();
    for (auto& [name, run] : runs) (*played_)[name] = run.get();
  }
  static void TearDownTestSuite() {
    delete played_;
    played_ = nullptr;
  }
  static const Played& Call(const std::string& name) { return played_->at(name); }

  static std::map<std::string, Played>* played_;
};
std::map<std::string, Played>* StdioLaunch::played_ = nullptr;

TEST_F(StdioLaunch, EveryWiringPlaysToGoodbye) {
  for (const char* name : {"pty", "pipes", "socketpair"}) {
    SCOPED_TRACE(name);
    ExpectCompleteCall(Call(name), e2e::DoorSys("COM1:"));
  }
}

// Control keys reach InputLine as bytes and come back exactly as typed: no
// echo of the terminal's own, no ^C killing the door, no ^D ending the
// input, no LF sent as CR LF.
TEST_F(StdioLaunch, ControlKeysAreStoredAndEchoedUnchanged) {
  for (const char* name : {"pty", "pipes", "socketpair"}) {
    SCOPED_TRACE(name);
    const std::string& output = Call(name).result.output;
    EXPECT_NE(output.find(AmountEcho), std::string::npos);
    EXPECT_EQ(e2e::Count(output, "^C"), 0u);  // a cooked terminal's echo of Ctrl+C
  }
}

// A pty in cooked mode would turn each LF the door sends into CR LF and
// each CR the caller sends into LF: the title file goes out byte for byte,
// its CR LF line ends included, and the whole call is the same stream of
// bytes as over pipes and a socket pair (colours aside: the cards are
// shuffled at random).
TEST_F(StdioLaunch, ThePtyStreamIsTheSocketStream) {
  const std::string title = e2e::ReadFile(e2e::DataPath("TAVVOL.ANS"));
  for (const char* name : {"pty", "pipes", "socketpair"}) {
    SCOPED_TRACE(name);
    const std::string& output = Call(name).result.output;
    EXPECT_NE(output.find(title), std::string::npos);
    EXPECT_EQ(e2e::Count(output, "\r\r\n"), 0u);
    EXPECT_EQ(e2e::Count(output, "\n"), e2e::Count(output, "\r\n") + 1);  // + the echoed LF
  }
  const std::string socketStream = e2e::WithoutColours(Call("socketpair").result.output);
  EXPECT_EQ(e2e::WithoutColours(Call("pty").result.output), socketStream);
  EXPECT_EQ(e2e::WithoutColours(Call("pipes").result.output), socketStream);
}

TEST_F(StdioLaunch, TheDoorRunsThePtyRawAndPutsItBack) {
  const RunResult& r = Call("pty").result;
  ASSERT_TRUE(r.ptyModesSeen);
  const termios& in = r.ptyModesInCall;
  EXPECT_EQ(in.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(in.c_oflag & OPOST, 0u);
  EXPECT_EQ(in.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);
  EXPECT_EQ(in.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // Back as the BBS left it.
  const termios& before = r.ptyModesBefore;
  const termios& after = r.ptyModesAfter;
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  for (int cc : {VINTR, VQUIT, VERASE, VKILL, VEOF, VMIN, VTIME, VSUSP}) {
    EXPECT_EQ(after.c_cc[cc], before.c_cc[cc]) << "c_cc[" << cc << "]";
  }
}

// A BBS that hands the door a descriptor it shares (its own terminal or
// socket) gets it back as it was: blocking, and a socket still connected.
TEST_F(StdioLaunch, TheInputIsLeftBlocking) {
  for (const char* name : {"pty", "pipes", "socketpair"}) {
    SCOPED_TRACE(name);
    int flags = Call(name).result.inputFlagsAfter;
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
  }
  EXPECT_TRUE(Call("socketpair").result.lineKept);
}

// The node directory holds the game's files afterwards, and nothing of the
// door's own (the sysop console socket is gone with the call).
TEST_F(StdioLaunch, TheNodeDirectoryIsLeftTidy) {
  const std::vector<std::string> expected = {"BANK.DAT",   "DOOR.SYS",   "LMNTHWIN.DAT", "NUMONTH.DAT",
                                             "PLAYERS.DAT", "SCORES.ANS", "SCORES.HTM",   "SCORES.TXT",
                                             "TAVROWIN.DAT", "TAVVOL.ANS", "VELKO.CFG"};
  for (const char* name : {"pty", "pipes", "socketpair"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Call(name).node->dir.Names(), expected);
  }
}

// DOOR.SYS line 1 as real BBSes write it for a door on standard I/O: each
// opens the line and plays (there are no COM ports to choose from).
TEST(DoorSysComLine, EveryFormStartsACallOnStdio) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Synchronet", "COM1:"},
      {"WWIV", "COM1"},
      {"ENiGMA", "COM0:"},
  };
  std::vector<std::future<Played>> runs;
  for (const auto& c : cases) {
    runs.push_back(std::async(std::launch::async, PlayShortCall, Wiring::Pty, e2e::DoorSys(c.second), "Q\r", "x", "x"));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    Played played = runs[i].get();
    ExpectCompleteCall(played, e2e::DoorSys(cases[i].second));
    // The caller's name from line 10 is on the rankings.
    ASSERT_GE(played.caller->Snapshots().size(), 4u);
    EXPECT_EQ(played.caller->Snapshots()[3].Text(4, 17, 8), "JANE DOE");
  }
}

// A short call's first three steps, the third at the amount prompt.
std::vector<ScreenCaller::Step> ThreeSteps(const std::string& amount) {
  auto steps = e2e::ShortCall(amount);
  steps.resize(3);
  return steps;
}

// The door on a pseudo-terminal whose caller hangs up once his third step
// is done.
RunResult HangUpAfterThreeSteps(Node& node, const std::shared_ptr<ScreenCaller>& caller, int timeoutMs) {
  RunOptions options;
  options.directory = node.dir.Path();
  options.args = {"VELKO.CFG"};
  options.wiring = Wiring::Pty;
  options.timeoutMs = timeoutMs;
  options.responder = [caller](const std::string& output, int quietMs) {
    testing_support::Reply reply = caller->Answer(output, quietMs);
    reply.hangUp = caller->StepsDone() == 3;
    return reply;
  };
  return testing_support::RunDoor(options);
}

// The BBS closes its side of the pty while the door waits at the amount
// prompt: the call ends at once, cleanly, with the drop file written back.
TEST(PtyHangUp, ClosingTheMasterEndsTheCall) {
  Node node;
  node.Ready("DOOR.SYS", e2e::DoorSys("COM1:"));
  auto caller = std::make_shared<ScreenCaller>(ThreeSteps(""));
  RunResult r = HangUpAfterThreeSteps(node, caller, 20000);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(caller->StepsDone(), 3u);
  EXPECT_LT(r.seconds, 5.0);
  EXPECT_TRUE(node.dir.Rewritten("DOOR.SYS"));
  EXPECT_EQ(node.dir.Read("DOOR.SYS"), e2e::DoorSys("COM1:"));
  // The player's record was written at the start; the hang-up adds nothing.
  auto players = e2e::Players(node.dir.Read("PLAYERS.DAT"));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].Bank, 10000);
  EXPECT_EQ(players[0].Turn, 1);
}

// A caller pastes a flood of keys at the amount prompt and hangs up in the
// middle of it, while the door still works through the keys it holds: the
// call ends by itself (it is not left waiting for a line nobody reads),
// cleanly, with the drop file written back and the player's record whole.
TEST(PtyHangUp, AHangUpInAFloodEndsTheCall) {
  Node node;
  node.Ready("DOOR.SYS", e2e::DoorSys("COM1:"));
  std::string flood;
  for (int i = 0; i < 256 * 1024; ++i) flood += "5\b";
  auto caller = std::make_shared<ScreenCaller>(ThreeSteps(flood));
  RunResult r = HangUpAfterThreeSteps(node, caller, 60000);  // killed after it: the call did not end
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(caller->StepsDone(), 3u);
  EXPECT_TRUE(node.dir.Rewritten("DOOR.SYS"));
  EXPECT_EQ(node.dir.Read("DOOR.SYS"), e2e::DoorSys("COM1:"));
  // What the caller saw of the flood is its echoes, whole and in order.
  const size_t from = r.output.rfind("Enter Amount to Gamble");
  ASSERT_NE(from, std::string::npos);
  const std::string pair = "5" + Rubout;
  std::string echoes = r.output.substr(r.output.find(" \x1b[5D", from) + 5);
  EXPECT_GT(echoes.size(), 0u);
  for (size_t at = 0; at < echoes.size(); at += pair.size()) {
    ASSERT_EQ(echoes.compare(at, pair.size(), pair, 0, std::min(pair.size(), echoes.size() - at)), 0) << at;
  }
  auto players = e2e::Players(node.dir.Read("PLAYERS.DAT"));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].Bank, 10000);
  EXPECT_EQ(players[0].Turn, 1);
}

// A BBS that ends a door with SIGTERM (a node shut down, its own time-out),
// or a shell with SIGINT or SIGQUIT, expects what a hang-up gives: the drop
// file written back, the terminal restored, the sysop console socket
// removed, exit status 0.
TEST(PtyTerminate, EndingSignalsEndTheCallAsAHangUpDoes) {
  struct Ended {
    RunResult result;
    bool rewritten = false;
    bool socketLeft = true;
    size_t steps = 0;
  };
  auto play = [](int sig) {
    Node node;
    node.Ready("DOOR.SYS", e2e::DoorSys("COM1:"));
    auto steps = e2e::ShortCall("");
    steps.resize(3);
    auto caller = std::make_shared<ScreenCaller>(steps);
    auto pid = std::make_shared<int>(-1);
    RunOptions options;
    options.directory = node.dir.Path();
    options.args = {"VELKO.CFG"};
    options.wiring = Wiring::Pty;
    options.closeAfterInput = false;
    options.timeoutMs = 10000;
    options.started = [pid](int started) { *pid = started; };
    options.responder = [caller, pid, sig](const std::string& output, int quietMs) {
      testing_support::Reply reply = caller->Answer(output, quietMs);
      // Mid-call, while the door waits at the amount prompt.
      if (caller->StepsDone() == 3 && quietMs > 200 && *pid > 0) {
        kill(*pid, sig);
        *pid = -1;
      }
      return reply;
    };
    Ended ended;
    ended.result = testing_support::RunDoor(options);
    ended.rewritten = node.dir.Rewritten("DOOR.SYS");
    ended.socketLeft = node.dir.Exists("velko-node1.sock");
    ended.steps = caller->StepsDone();
    return ended;
  };
  const std::vector<std::pair<const char*, int>> signals = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}};
  std::vector<std::future<Ended>> runs;
  for (const auto& s : signals) runs.push_back(std::async(std::launch::async, play, s.second));
  for (size_t i = 0; i < signals.size(); ++i) {
    SCOPED_TRACE(signals[i].first);
    Ended ended = runs[i].get();
    EXPECT_EQ(ended.steps, 3u);
    EXPECT_EQ(ended.result.status, 0);
    EXPECT_LT(ended.result.seconds, 9.0);
    EXPECT_TRUE(ended.rewritten);
    EXPECT_NE(ended.result.ptyModesAfter.c_lflag & ECHO, 0u);
    EXPECT_NE(ended.result.ptyModesAfter.c_lflag & ICANON, 0u);
    EXPECT_FALSE(ended.socketLeft);
  }
}

}  // namespace
