// The -S switch: a BBS that listens for its door (ENiGMA½'s socket doors)
// opens an ephemeral port, starts the door with the port on its command
// line and -1 as the DOOR32.SYS handle, accepts the door's connection and
// pumps the caller's telnet session through it.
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
using testing_support::RunOptions;
using testing_support::Wiring;

TEST(ListeningBbs, TheDoorConnectsAndPlaysUnderTheDoor32Handle) {
  Node node;
  node.Ready("DOOR32.SYS", e2e::Door32Sys("2", "-1"));
  // Telnet around the keys: ENTER as CR NUL, options, CR LF; at the turn
  // screen a stake of 12 among options, then the caller leaves.
  auto caller = std::make_shared<ScreenCaller>(std::vector<ScreenCaller::Step>{
      {"title", e2e::AtTitle, {"\r\0"s}},
      {"second", e2e::AtSecondTitle, {"\xff\xfb\x01", "\r\n"}},
      {"turn", e2e::AtAmount, {"\xff\xfd\x03", "1", "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s, "2", "\r\0"s}},
      {"card", e2e::AtCard, {}},
  });
  RunOptions options;
  options.directory = node.dir.Path();
  options.args = {"VELKO.CFG", "-S{srvPort}"};
  options.wiring = Wiring::Listen;
  options.closeAfterInput = false;
  options.timeoutMs = 30000;
  // The BBS closes the connection when the caller has gone.
  options.responder = [caller](const std::string& output, int quietMs) {
    testing_support::Reply reply = caller->Answer(output, quietMs);
    reply.hangUp = caller->StepsDone() == 4;
    return reply;
  };
  auto result = testing_support::RunDoor(options);

  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(caller->StepsDone(), 4u) << caller->Screen().Row(19);
  EXPECT_TRUE(caller->Screen().Shows(19, 5, "Money at Stake $ 12 "));
  EXPECT_EQ(result.errors, "");
  // The caller is the handle on line 7, not the real name on line 6.
  auto players = e2e::Players(node.dir.Read("PLAYERS.DAT"));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].Name.substr(0, 8), "SANDMAN ");
  EXPECT_TRUE(node.dir.Rewritten("DOOR32.SYS"));
  EXPECT_EQ(node.dir.Read("DOOR32.SYS"), e2e::Door32Sys("2", "-1"));
}

// Nobody listens on the port: a bad start, told to the sysop, never on a line.
TEST(ListeningBbs, ARefusedConnectionIsABadStart) {
  Node node;
  node.Ready("DOOR32.SYS", e2e::Door32Sys("2", "-1"));
  RunOptions options;
  options.directory = node.dir.Path();
  options.args = {"VELKO.CFG", "-S1"};  // a privileged port nothing here listens on
  options.timeoutMs = 10000;
  auto result = testing_support::RunDoor(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "");
  const std::string log = node.dir.Read("VELKO.LOG");
  EXPECT_NE(log.find("Cannot connect to 127.0.0.1:1 (-S1): Connection refused..."), std::string::npos) << log;
  EXPECT_FALSE(node.dir.Rewritten("DOOR32.SYS"));
}

}  // namespace
