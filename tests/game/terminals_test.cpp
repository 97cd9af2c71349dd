// One call seen on two callers' terminals fed the same bytes: an ANSI-BBS
// terminal (the door's own emulator) and a VT100-family one (xterm, PuTTY,
// tmux), which does not home the cursor on ESC[2J. Every screen of the call,
// the sysop's chat and the DOS shell's notice included, must look the same
// on both.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminal/emulator.h"
#include "tests/game/game_fixture.h"
#include "tests/support/screen_text.h"
#include "tests/support/vt100_screen.h"

namespace game_test {
namespace {

std::string Extended(unsigned char code) { return std::string{'\0', static_cast<char>(code)}; }
constexpr unsigned char F8 = 66, F10 = 68;

class TerminalsTest : public GameTest {
 protected:
  // Rows 1-23 and the cursor of both terminals, after every byte so far;
  // empty when they agree.
  std::string Differences(const std::string& where) {
    bbs_.Emulate(std::string_view(fake.line.sent).substr(bbsFed_));
    bbsFed_ = fake.line.sent.size();
    vt100_.Sync(fake.line.sent);
    std::string out;
    for (int row = 1; row <= 23; ++row) {
      std::string bbs = testing_support::ScreenRow(bbsScreen_, row);
      if (bbs != vt100_.Row(row)) {
        out += where + ", row " + std::to_string(row) + ":\n  ANSI-BBS [" + bbs + "]\n  VT100    [" +
               vt100_.Row(row) + "]\n";
      }
    }
    if (bbs_.CursorRow() != vt100_.CursorRow() || bbs_.CursorCol() != vt100_.CursorCol()) {
      out += where + ": cursor at " + std::to_string(bbs_.CursorRow()) + "," + std::to_string(bbs_.CursorCol()) +
             " on ANSI-BBS, " + std::to_string(vt100_.CursorRow()) + "," + std::to_string(vt100_.CursorCol()) +
             " on VT100\n";
    }
    return out;
  }

  // Each stage runs at a wait of the door that finds no key left; the
  // screens are compared there first.
  struct Stage {
    std::string name;
    std::function<void()> act;
  };
  void Play(std::vector<Stage> stages) {
    auto next = std::make_shared<size_t>(0);
    fake.idle.onIdle = [this, stages = std::move(stages), next] {
      if (!fake.line.input.empty() || !fake.keyboard.keys.empty() || *next >= stages.size()) return;
      const Stage& stage = stages[(*next)++];
      seen.push_back(stage.name);
      differences += Differences(stage.name);
      stage.act();
    };
  }
  auto Caller(std::string keys) {
    return [this, keys] { fake.line.Type(keys); };
  }
  auto Sysop(std::string key) {
    return [this, key] { fake.keyboard.Press(key); };
  }

  std::vector<std::string> seen;
  std::string differences;

 private:
  platform::TextScreen bbsScreen_;
  platform::FakeSpeaker speaker_;
  terminal::Emulator bbs_{bbsScreen_, speaker_};
  size_t bbsFed_ = 0;
  testing_support::Vt100Screen vt100_;

 public:
  TerminalsTest() { bbs_.LocalScreenInit(); }
};

TEST_F(TerminalsTest, BothTerminalsShowTheSameScreensThroughAWholeCall) {
  fake.files.Add("TAVVOL.ANS", "\x1b[2J\x1b[5;30HTAVRO TITLE");
  fake.line.dropWhenEmpty = false;  // the sysop types alone in the chat
  TurnDraws(2);
  TurnDraws(3);
  ShuffleDraws();  // the turn screen again after help
  fake.shell.during = [this] { differences += Differences("the shell's notice"); };
  Play({
      {"the title", Caller("\r")},
      {"the second title", Caller("\r")},
      {"the turn screen", Sysop(Extended(F10))},
      {"the chat", [this] { fake.keyboard.Type("Hello from the sysop"); }},
      {"the sysop typing", Caller("and the caller answers\r")},
      {"the caller typing", Sysop("\x1B")},
      {"after the chat", Sysop(Extended(F8))},
      {"after the shell", Caller("1000\r2")},
      {"the result", Caller("\r")},
      {"the second turn", Caller("h\r")},
      {"help", Caller("x")},
      {"the turn after help", Caller("q\r")},
      {"the rankings", Caller("\r")},
      {"last month's winner", Caller("\r")},
  });
  EXPECT_TRUE(Call());
  EXPECT_EQ(fake.shell.runs, 1);
  EXPECT_EQ(seen.size(), 14u);
  differences += Differences("the end");
  EXPECT_EQ(differences, "");
}

}  // namespace
}  // namespace game_test
