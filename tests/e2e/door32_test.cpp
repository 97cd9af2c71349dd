// DOOR32.SYS socket mode: the BBS (Mystic, EleBBS, Synchronet's socket
// doors) hands over the caller's telnet socket as an inherited descriptor
// and leaves standard input and output on /dev/null.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <future>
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
const std::string AmountField = "\x1b[1;31;40m     \x1b[5D";  // 12 on 0, five places, cursor back

// A data byte 255 travels as IAC IAC; the caller's screen sees one.
std::string Undoubled(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += bytes[i];
    if (bytes[i] == '\xff' && i + 1 < bytes.size() && bytes[i + 1] == '\xff') ++i;
  }
  return out;
}
std::string Doubled(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    out += c;
    if (c == '\xff') out += c;
  }
  return out;
}

// What a telnet client sends around a stake of 125, one write each: data
// 255 (IAC IAC) rubbed out, then the digits among option negotiations and
// a window-size subnegotiation (with an escaped 255 in it) split across
// writes, IAC itself split from its command; ENTER as CR NUL.
const std::vector<std::string> StakeWrites = {
    "\xff\xff",  // IAC IAC: the byte 255
    "\b",
    "1",
    "\xff\xfb\x01",  // IAC WILL ECHO
    "\xff\xfd\x03",  // IAC DO SUPPRESS-GO-AHEAD
    "2",
    "\xff\xfa\x1f\x00"s,  // IAC SB NAWS 0 ...
    "\xff\xff\x00\x19"s,  // ... 255 0 25 ...
    "\xff",               // ... IAC ...
    "\xf0",               // ... SE
    "\xff\xfc\x22\xff",   // IAC WONT LINEMODE, IAC ...
    "\xfe\x18",           // ... DONT TERMINAL-TYPE
    "5",
    "\xff",      // IAC ...
    "\xfb\x18",  // ... WILL TERMINAL-TYPE
    "\r\0"s,     // ENTER
};

std::vector<ScreenCaller::Step> SocketCall() {
  return {
      {"title", e2e::AtTitle, {"\r\0"s}},
      {"second", e2e::AtSecondTitle, {"\r\n"}},
      {"amount", e2e::AtAmount, StakeWrites},
      {"card", e2e::AtCard, {"2"}},
      {"result", e2e::AtResult, {"\r\n"}},
      {"quit", e2e::AtAmount, {"Q\r\0"s}},
      {"rankings", e2e::AtRankings, {"x"}},
      {"winner", e2e::AtLastMonthsWinner, {"x"}},
      {"goodbye", e2e::AtGoodbye, {}},
  };
}

class Door32Socket : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    node_ = new Node();
    node_->Ready("DOOR32.SYS", e2e::Door32Sys("2", "5"));
    caller_ = new std::shared_ptr<ScreenCaller>(std::make_shared<ScreenCaller>(SocketCall()));
    RunOptions options;
    options.directory = node_->dir.Path();
    options.args = {"VELKO.CFG"};
    options.wiring = Wiring::Door32Socket;
    options.socketFd = 5;
    options.closeAfterInput = false;
    options.chunkGapMs = 30;
    options.shareInput = true;  // the BBS keeps its own descriptor of the socket
    options.timeoutMs = 30000;
    std::shared_ptr<ScreenCaller> caller = *caller_;
    options.responder = [caller](const std::string& output, int quietMs) {
      return caller->Answer(Undoubled(output), quietMs);
    };
    result_ = new RunResult(testing_support::RunDoor(options));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete caller_;
    delete node_;
  }
  static const e2e::Snapshot* Snap(const std::string& name) {
    for (const auto& s : (*caller_)->Snapshots()) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }

  static Node* node_;
  static std::shared_ptr<ScreenCaller>* caller_;
  static RunResult* result_;
};
Node* Door32Socket::node_ = nullptr;
std::shared_ptr<ScreenCaller>* Door32Socket::caller_ = nullptr;
RunResult* Door32Socket::result_ = nullptr;

TEST_F(Door32Socket, TheCallPlaysToGoodbyeOverTheSocket) {
  EXPECT_EQ(result_->status, 0);
  EXPECT_EQ((*caller_)->StepsDone(), 9u) << (*caller_)->Screen().Row(19);
  EXPECT_EQ(result_->errors, "");
  EXPECT_TRUE(result_->output.ends_with("\x1b[2J\x1b[H\x1b[0;37;40m"));
  EXPECT_TRUE(node_->dir.Rewritten("DOOR32.SYS"));
  EXPECT_EQ(node_->dir.Read("DOOR32.SYS"), e2e::Door32Sys("2", "5"));
  // The caller is the handle on line 7.
  const e2e::Snapshot* rankings = Snap("rankings");
  ASSERT_NE(rankings, nullptr);
  EXPECT_EQ(rankings->Text(4, 17, 7), "SANDMAN");
}

// The door hands the socket back as it found it: still connected both ways
// (no shutdown) and still blocking, so the BBS goes on with the call.
TEST_F(Door32Socket, TheBbsGetsItsSocketBack) {
  EXPECT_TRUE(result_->lineKept);
  ASSERT_GE(result_->inputFlagsAfter, 0);
  EXPECT_EQ(result_->inputFlagsAfter & O_NONBLOCK, 0);
}

// Telnet commands are consumed whole, however they are split; only the
// digits and the byte 255 reach the prompt.
TEST_F(Door32Socket, TelnetCommandsNeverBecomeKeys) {
  EXPECT_NE(result_->output.find(AmountField + "\xff\xff" + Rubout + "125" + "\x1b[0;30;40m"), std::string::npos);
  const e2e::Snapshot* card = Snap("card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->Text(19, 5, 21), "Money at Stake $ 125 ");
}

// Bytes sent on the socket are data: a 255 in the title file goes out as
// IAC IAC, everything else unchanged.
TEST_F(Door32Socket, A255GoesOutAsIacIac) {
  const std::string title = e2e::ReadFile(e2e::DataPath("TAVVOL.ANS"));
  ASSERT_NE(title.find('\xff'), std::string::npos);
  EXPECT_NE(result_->output.find(Doubled(title)), std::string::npos);
}

// Synchronet hands its socket doors a relay socket on which it has done
// the telnet work itself, though DOOR32.SYS still says telnet: with -RAW
// every byte goes both ways as it is. The title's 255 goes out once, and a
// 255 the caller types is a key that eats nothing after it.
TEST(Door32Raw, ARelaySocketCarriesEveryByteAsItIs) {
  Node node;
  node.Ready("DOOR32.SYS", e2e::Door32Sys("2", "5"));
  auto caller = std::make_shared<ScreenCaller>(e2e::ShortCall("\xff\bQ\r"));
  RunOptions options = e2e::CallerRun(node.dir.Path(), caller, Wiring::Door32Socket);
  options.args = {"VELKO.CFG", "-N3", "-raw"};
  options.socketFd = 5;
  RunResult result = testing_support::RunDoor(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(caller->StepsDone(), 6u) << caller->Screen().Row(19);
  const std::string title = e2e::ReadFile(e2e::DataPath("TAVVOL.ANS"));
  EXPECT_NE(result.output.find(title), std::string::npos) << "the title as it is";
  EXPECT_EQ(result.output.find(Doubled(title)), std::string::npos) << "no 255 doubled";
  EXPECT_NE(result.output.find(AmountField + "\xff" + Rubout + "Q"), std::string::npos);
}

// A handle of 0, -1, a descriptor that is no socket (standard error, a
// pipe) or none at all (9): the caller is on standard input and output,
// and a byte 255 there is plain data, not the start of a telnet command.
TEST(Door32Handle, NoSocketMeansStdio) {
  const std::vector<std::string> handles = {"0", "-1", "2", "9"};
  struct Played {
    std::unique_ptr<Node> node;
    std::shared_ptr<ScreenCaller> caller;
    RunResult result;
  };
  auto play = [](std::string handle) {
    Played p{std::make_unique<Node>(), nullptr, {}};
    p.node->Ready("DOOR32.SYS", e2e::Door32Sys("2", handle));
    p.caller = std::make_shared<ScreenCaller>(e2e::ShortCall("\xff\bQ\r"));
    p.result = testing_support::RunDoor(e2e::CallerRun(p.node->dir.Path(), p.caller, Wiring::SocketPair));
    return p;
  };
  std::vector<std::future<Played>> runs;
  for (const std::string& h : handles) runs.push_back(std::async(std::launch::async, play, h));
  for (size_t i = 0; i < handles.size(); ++i) {
    SCOPED_TRACE("handle " + handles[i]);
    Played p = runs[i].get();
    EXPECT_EQ(p.result.status, 0);
    EXPECT_EQ(p.caller->StepsDone(), 6u);
    EXPECT_NE(p.result.output.find(AmountField + "\xff" + Rubout + "Q"), std::string::npos);
    EXPECT_TRUE(p.node->dir.Rewritten("DOOR32.SYS"));
    EXPECT_EQ(p.node->dir.Read("DOOR32.SYS"), e2e::Door32Sys("2", handles[i]));
  }
}

}  // namespace
