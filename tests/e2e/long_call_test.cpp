// Calls as real callers make them, beyond the short calls of the launch
// tests: one that plays without a break across the minute tick, and ENTER
// sent as a telnet client ends a line (CR LF, CR NUL) on standard I/O.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "text/text.h"
#include "tests/e2e/call.h"
#include "tests/support/process.h"

namespace {

using namespace std::string_literals;
using e2e::CallerScreen;
using e2e::Node;
using e2e::ScreenCaller;
using testing_support::Reply;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Wiring;

// Line 19 of a DOOR.SYS: the minutes left.
std::string MinutesLine(const std::string& doorSys) {
  std::vector<std::string> lines = text::SplitLines(doorSys);
  return lines.size() > 18 ? lines[18] : "";
}

// A caller who types 1 and backspace at the amount prompt by turns, 0.05 to
// 0.3 s apart, until PlayMs after the start, then quits as the short call
// does. The door must not take this for idleness at the tick (about 61 s).
TEST(LongCall, PlayingWithoutABreakAcrossTheMinuteTickKeepsTheCall) {
  constexpr double PlayMs = 66000;
  Node node;
  node.Ready("DOOR.SYS", e2e::DoorSys("COM1:"));
  auto caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
  struct Typing {
    CallerScreen screen;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next = start;
    int keys = 0;
    bool done = false;
  };
  auto typing = std::make_shared<Typing>();
  RunOptions options;
  options.directory = node.dir.Path();
  options.args = {"VELKO.CFG"};
  options.wiring = Wiring::Pty;
  options.closeAfterInput = false;
  options.timeoutMs = 100000;
  options.responder = [caller, typing](const std::string& output, int quietMs) {
    if (caller->StepsDone() < 2 || typing->done) return caller->Answer(output, quietMs);
    typing->screen.Sync(output);
    Reply reply;
    auto now = std::chrono::steady_clock::now();
    if (!e2e::AtAmount(typing->screen) || now < typing->next) return reply;
    double sinceStart = std::chrono::duration<double, std::milli>(now - typing->start).count();
    // Stop on a backspace, with the field empty again.
    if (sinceStart >= PlayMs && typing->keys % 2 == 0) {
      typing->done = true;
      return caller->Answer(output, quietMs);
    }
    static constexpr int GapsMs[] = {50, 120, 300, 80, 200, 60, 250};
    reply.writes.push_back(typing->keys % 2 == 0 ? "1" : "\b");
    typing->next = now + std::chrono::milliseconds(GapsMs[typing->keys % 7]);
    ++typing->keys;
    return reply;
  };
  RunResult r = testing_support::RunDoor(options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(caller->StepsDone(), 6u) << "the call ended early, after " << r.seconds << " s";
  EXPECT_GT(r.seconds, PlayMs / 1000);
  EXPECT_GT(typing->keys, 300);
  // One minute of the 45 was taken at the tick.
  EXPECT_EQ(MinutesLine(node.dir.Read("DOOR.SYS")), "44");
}

// ENTER as CR LF or CR NUL at every prompt of a short bet: the stake is
// 100, no second key reaches the card prompt (no keypunch penalty).
TEST(LineEnds, CrLfAndCrNulAreOneEnterOnStandardIo) {
  struct Case {
    const char* name;
    Wiring wiring;
    std::string enter;
  };
  const std::vector<Case> cases = {
      {"pty, CR LF", Wiring::Pty, "\r\n"},
      {"pty, CR NUL", Wiring::Pty, "\r\0"s},
      {"pipes, CR LF", Wiring::Pipes, "\r\n"},
      {"pipes, CR NUL", Wiring::Pipes, "\r\0"s},
  };
  struct Played {
    std::shared_ptr<ScreenCaller> caller;
    RunResult result;
  };
  auto play = [](const Case& c) {
    Node node;
    node.Ready("DOOR.SYS", e2e::DoorSys("COM1:"));
    std::vector<ScreenCaller::Step> steps = e2e::ShortCall("100" + c.enter);
    steps.resize(3);
    steps[0].writes = {c.enter};
    steps[1].writes = {c.enter};
    steps.push_back({"card", e2e::AtCard, {}});
    Played played;
    played.caller = std::make_shared<ScreenCaller>(steps);
    RunOptions options;
    options.directory = node.dir.Path();
    options.args = {"VELKO.CFG"};
    options.wiring = c.wiring;
    options.timeoutMs = 20000;
    auto caller = played.caller;
    options.responder = [caller](const std::string& output, int quietMs) {
      Reply reply = caller->Answer(output, quietMs);
      // Hang up a moment after the card prompt, once a stray key would have shown.
      reply.hangUp = caller->StepsDone() == 4 && quietMs > 300;
      return reply;
    };
    played.result = testing_support::RunDoor(options);
    return played;
  };
  std::vector<std::future<Played>> runs;
  for (const Case& c : cases) runs.push_back(std::async(std::launch::async, play, c));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Played played = runs[i].get();
    EXPECT_EQ(played.result.status, 0);
    ASSERT_EQ(played.caller->StepsDone(), 4u) << played.caller->Screen().Row(19);
    const e2e::Snapshot& card = played.caller->Snapshots()[3];
    EXPECT_NE(card.Row(19).find("Money at Stake $ 100"), std::string::npos) << card.Row(19);
    EXPECT_EQ(e2e::Count(played.result.output, "KEYPUNCH ERROR"), 0u);
    EXPECT_EQ(played.caller->Screen().Row(20).find("KEYPUNCH"), std::string::npos);
  }
}

}  // namespace
