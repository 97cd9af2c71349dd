// A whole call as a caller plays it over standard input and output: the
// title, help, the hit list, a keypunch, bets until both a win and a loss
// have happened, quitting, the rankings, last month's winner and goodbye.
// The money card is random, so the caller reads its screen to know what
// happened; afterwards the data files must hold exactly what it was shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/call.h"
#include "tests/support/process.h"

namespace {

using e2e::CallerScreen;
using e2e::Node;
using e2e::Snapshot;
using testing_support::Reply;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Wiring;

const std::string HitEnter = " Hit [ENTER] ";
const std::string TitleLine = "\xC4\xC4\xCD\xCD TAVRO's VOLKASH! v1.30 \xCD\xCD\xC4\xC4";
const std::string Player = "JANE DOE";
constexpr int Stake = 100;

// The number after a label on a row of the screen (-1 when absent).
long NumberAfter(const std::string& row, const std::string& label) {
  size_t at = row.find(label);
  return at == std::string::npos ? -1 : std::strtol(row.c_str() + at + label.size(), nullptr, 10);
}

// One amount prompt as the caller saw it.
struct Prompt {
  long bank = 0;
  long tavro = 0;  // -1 while the two-wins banner covers its line
  long turn = 0;
  int halls = 0;  // hall visits declined since the prompt before
};

// One settled bet: the card the money was on (seen at the reveal).
struct Bet {
  int moneyCard = 0;
  bool won = false;
};

// The caller: finds out from the screen which prompt the door waits at and
// answers it. Help and the hit list come first (help is no longer offered
// once two wins in a row have been shown), then a keypunch, then bets of
// 100 on card 1 until a win and a loss are both in; then Q. A hall visit
// or an all-or-nothing offer is declined.
class FullCaller {
 public:
  static constexpr int QuietMs = e2e::ScreenCaller::QuietMs;

  Reply Answer(const std::string& output, int quietMs) {
    screen_.Sync(output);
    if (done_ || quietMs < QuietMs || output.size() <= answeredAt_) return {};
    std::string keys;
    if (!Decide(keys)) return {};
    answeredAt_ = output.size();
    Reply reply;
    if (!keys.empty()) reply.writes.push_back(keys);
    return reply;
  }

  const Snapshot* Snap(const std::string& name) const {
    for (const auto& s : snapshots_) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }
  bool BothOutcomes() const { return wins_ > 0 && losses_ > 0; }

  std::vector<Prompt> prompts;
  std::vector<Bet> bets;
  int hallVisits = 0;
  int offersDeclined = 0;
  bool outOfTurns = false;
  bool done = false;

 private:
  void Keep(const std::string& name) {
    if (Snap(name) == nullptr) snapshots_.push_back({name, screen_.Cells()});
  }
  bool Waiting(int row) const { return screen_.CursorRow() == row; }
  bool AtHitEnter() const { return screen_.Shows(22, 34, HitEnter) && Waiting(22); }

  // The money mark of the reveal: the card it is on, 0 when none shows.
  int MoneyCard() const {
    const int columns[] = {23, 38, 53};
    for (int card = 1; card <= 3; ++card) {
      if (screen_.Shows(12, columns[card - 1], " $ ")) return card;
    }
    return 0;
  }

  bool Decide(std::string& keys) {
    const CallerScreen& s = screen_;
    if (s.RowHas(10, "See You Tomorrow!") && s.RowHas(6, "Tavro Says")) {
      Keep("goodbye");
      done_ = done = true;
      return true;
    }
    if (s.RowHas(10, "LAST MONTHS HIGH SCORER!") && Waiting(24)) return Key("winner", "x", keys);
    if (s.RowHas(3, "TAVRO MONEY MONGER(S)") && Waiting(24)) return Key("rankings", "x", keys);
    if (s.RowHas(11, "OUT OF TURNS!") && Waiting(21)) {
      outOfTurns = true;
      return Key("out of turns", "\r", keys);
    }
    if (s.RowHas(6, "WELCOME TO TAVRO'S 75/25 GAME HALL!") && s.RowHas(20, "Do You Chance") && Waiting(20)) {
      ++hallVisits;
      ++hallsSincePrompt_;
      return Key("hall", "N", keys);
    }
    if (s.RowHas(16, "ALL or NOTHING") && s.RowHas(21, "Do ya go for it") && Waiting(21)) {
      ++offersDeclined;
      return Key("all or nothing", "N", keys);
    }
    if (s.RowHas(6, " HELP ME ") && Waiting(24)) return Key("help", "x", keys);
    if (s.RowHas(10, "Last Person to BEAT TAVRO was:") && Waiting(13)) return Key("hit list", "x", keys);
    if (s.RowHas(20, "KEYPUNCH ERROR!") && AtHitEnter()) return Key("keypunch", "\r", keys);
    if ((s.RowHas(16, " WINNER! ") || s.RowHas(19, "Sorry!!  Loser!")) && AtHitEnter()) return Settled(keys);
    if (s.Shows(20, 5, "Select the Card that you think contains the Money?") && Waiting(20)) {
      return Key(keypunched_ ? "card" : "keypunch card", keypunched_ ? "1" : "4", keys);
    }
    if (s.Shows(19, 5, "Enter Amount to Gamble?") && Waiting(19)) return Amount(keys);
    if (!titleSeen_ && AtHitEnter()) {
      titleSeen_ = true;
      return Key("title", "\r", keys);
    }
    if (titleSeen_ && !secondSeen_ && s.Shows(2, 25, TitleLine) && AtHitEnter()) {
      secondSeen_ = true;
      return Key("second", "\r", keys);
    }
    return false;
  }

  bool Key(const std::string& name, const std::string& key, std::string& keys) {
    Keep(name);
    if (name == "keypunch card") keypunched_ = true;
    keys = key;
    return true;
  }

  bool Settled(std::string& keys) {
    Bet bet{MoneyCard(), screen_.RowHas(16, " WINNER! ")};
    bets.push_back(bet);
    (bet.won ? wins_ : losses_)++;
    return Key(bet.won ? "win" : "loss", "\r", keys);
  }

  bool Amount(std::string& keys) {
    prompts.push_back({NumberAfter(screen_.Row(17), "Your Bank = $"),
                       NumberAfter(screen_.Row(7), "Tavro's Bank now stands at $"),
                       NumberAfter(screen_.Row(18), "Turn #"), hallsSincePrompt_});
    hallsSincePrompt_ = 0;
    const char* names[] = {"turn 1", "after help", "after hit list"};
    size_t n = prompts.size() - 1;
    if (n < 3) {
      const char* answers[] = {"H\r", "C\r", "100\r"};
      return Key(names[n], answers[n], keys);
    }
    if (BothOutcomes()) return Key("last turn", "Q\r", keys);
    return Key("bet", "100\r", keys);
  }

  CallerScreen screen_;
  std::vector<Snapshot> snapshots_;
  size_t answeredAt_ = 0;
  bool titleSeen_ = false, secondSeen_ = false, keypunched_ = false, done_ = false;
  int wins_ = 0, losses_ = 0;
  int hallsSincePrompt_ = 0;
};

struct FullCall {
  std::unique_ptr<Node> node = std::make_unique<Node>();
  std::shared_ptr<FullCaller> caller = std::make_shared<FullCaller>();
  RunResult result;
};

FullCall PlayFullCall() {
  FullCall call;
  call.node->Ready("DOOR.SYS", e2e::DoorSys("COM1:", Player));
  call.node->Title(VELKO_TEST_DATA "/../../examples/TAVVOL.ANS");  // the sample a sysop installs
  RunOptions options;
  options.directory = call.node->dir.Path();
  options.args = {"VELKO.CFG"};
  options.wiring = Wiring::Pipes;
  options.closeAfterInput = false;
  options.timeoutMs = 60000;
  std::shared_ptr<FullCaller> caller = call.caller;
  options.responder = [caller](const std::string& output, int quietMs) { return caller->Answer(output, quietMs); };
  call.result = testing_support::RunDoor(options);
  return call;
}

// The colour-code letters of the door's texts and their PC colours.
int CodeColour(char letter) {
  const std::string letters = "bgcrmywLBGCRMYW";
  size_t at = letters.find(letter);
  return at == std::string::npos ? -1 : static_cast<int>(at) + 1;
}

// A text as the door prints it at row, col in foreground on background:
// each visible character in its place, in the colour a code before it
// selects (the background stays). One failure shows the whole run.
void ExpectPrinted(const Snapshot& snap, int row, int col, std::string_view coded, int foreground, int background) {
  std::string text, attrs, seen, seenAttrs;
  int colour = foreground;
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] == '|' && i + 1 < coded.size() && CodeColour(coded[i + 1]) >= 0) {
      colour = CodeColour(coded[++i]);
      continue;
    }
    text += coded[i];
    attrs += static_cast<char>(background * 16 + colour);
  }
  for (size_t i = 0; i < text.size(); ++i) seenAttrs += static_cast<char>(snap.Attr(row, col + static_cast<int>(i)));
  seen = snap.Text(row, col, static_cast<int>(text.size()));
  EXPECT_EQ(seen, text) << snap.name << ", row " << row << ", column " << col;
  EXPECT_EQ(testing::PrintToString(std::vector<uint8_t>(seenAttrs.begin(), seenAttrs.end())),
            testing::PrintToString(std::vector<uint8_t>(attrs.begin(), attrs.end())))
      << "colours of \"" << text << "\" in " << snap.name << ", row " << row << ", column " << col;
}

// One colour over a whole run: frames, titles, blanks.
void ExpectRun(const Snapshot& snap, int row, int col, std::string_view text, uint8_t attr) {
  ExpectPrinted(snap, row, col, text, attr & 15, attr >> 4);
}

std::string Blanks(size_t n) { return std::string(n, ' '); }
std::string Padded(const std::string& name) { return name + Blanks(23 - name.size()); }

class FullCallTest : public ::testing::Test {
 protected:
  // Each bet wins with a chance of one in three and the day has 20 turns,
  // so about one call in two thousand runs out of turns before it has both
  // a win and a loss; such a call is played again on a new node.
  static void SetUpTestSuite() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      call_ = new FullCall(PlayFullCall());
      if (call_->caller->BothOutcomes() || call_->result.status != 0 || !call_->caller->done) break;
      delete call_;
      call_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete call_;
    call_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(call_, nullptr);
    ASSERT_TRUE(call_->caller->done) << "the call did not reach goodbye";
  }
  static const Snapshot& Snap(const std::string& name) {
    const Snapshot* snap = call_->caller->Snap(name);
    if (snap == nullptr) {
      ADD_FAILURE() << "no screen " << name;
      static Snapshot none;
      return none;
    }
    return *snap;
  }
  static const FullCaller& Caller() { return *call_->caller; }

  static FullCall* call_;
};
FullCall* FullCallTest::call_ = nullptr;

TEST_F(FullCallTest, TheCallEndsCleanly) {
  EXPECT_EQ(call_->result.status, 0);
  EXPECT_EQ(call_->result.errors, "");
  EXPECT_TRUE(Caller().BothOutcomes());
  EXPECT_FALSE(Caller().outOfTurns);
  EXPECT_TRUE(call_->result.output.ends_with("\x1b[2J\x1b[H\x1b[0;37;40m"));
  EXPECT_TRUE(call_->node->dir.Rewritten("DOOR.SYS"));
  EXPECT_EQ(call_->node->dir.Read("DOOR.SYS"), e2e::DoorSys("COM1:", Player));
}

TEST_F(FullCallTest, TitleScreens) {
  ExpectPrinted(Snap("title"), 22, 34, " Hit |C[|WENTER|C] ", 15, 0);
  const Snapshot& second = Snap("second");
  ExpectPrinted(second, 2, 25, "\xC4\xC4\xCD\xCD |GTAVRO's |rVOLKASH! |mv1.30 |C\xCD\xCD\xC4\xC4", 11, 0);
  ExpectPrinted(second, 22, 34, " Hit |b[|wENTER|b] ", 7, 0);
  EXPECT_EQ(second.Row(6), Blanks(80));
}

TEST_F(FullCallTest, TheFirstTurnScreen) {
  const Snapshot& s = Snap("turn 1");
  ExpectPrinted(s, 2, 25, "\xC4\xC4\xCD\xCD |GTAVRO's |rVOLKASH! |mv1.30 |C\xCD\xCD\xC4\xC4", 11, 0);
  ExpectPrinted(s, 6, 1, "Welcome |B" + Player + "|w..." + Blanks(19), 15, 0);
  ExpectPrinted(s, 7, 1, "Tavro's Bank now stands at|G $ 10000", 15, 0);
  ExpectPrinted(s, 8, 1, "3 WINS In A Row, Earns A Chance At It!    |R-|B    Current Wins in a Row:|g 0", 15, 0);
  // The three cards: frame colour = background + 8, title in white.
  for (int left : {21, 36, 51}) {
    uint8_t attr = s.Attr(10, left);
    int background = attr >> 4;
    EXPECT_GE(background, 1);
    EXPECT_LE(background, 7);
    EXPECT_EQ(attr & 15, background + 8) << "card at column " << left;
    EXPECT_EQ(s.Text(10, left, 1), "\xDA");
    EXPECT_EQ(s.Attr(10, left + 3), background * 16 + 15);
  }
  EXPECT_EQ(s.Text(10, 21, 37),
            "\xDA\xC4\xC4"
            "1"
            "\xC4\xC4\xBF" +
                Blanks(8) +
                "\xDA\xC4\xC4"
                "2"
                "\xC4\xC4\xBF" +
                Blanks(8) +
                "\xDA\xC4\xC4"
                "3"
                "\xC4\xC4\xBF");
  // The Player Info box.
  ExpectRun(s, 16, 1, "\xDA\xC4", 0x0F);
  ExpectRun(s, 16, 34, " Player Info ", 0x07);
  ExpectRun(s, 16, 79, "\xBF", 0x07);
  ExpectPrinted(s, 17, 5, "Your Bank = |g$|G 10000", 15, 0);
  ExpectPrinted(s, 18, 5, "Turn |R# 1|Y of|R 20", 14, 0);
  ExpectPrinted(s, 19, 5, "Enter Amount to Gamble?  (|W[|RENTER|W]|C = |G$|R 10000|C) ", 11, 0);
  ExpectRun(s, 19, 50, Blanks(5), 0x0C);  // the field: five places for a bank of five digits
  ExpectPrinted(s, 21, 10,
                "(|WQ|c)=|CQuit|c, (|W0|c)|C=Shuffle|c, (|WC|c)|C=Check Last Tavro Winner|c, (|WH|c)=|CHelp! ", 3, 0);
  ExpectRun(s, 22, 1, "\xC0", 0x0F);
  ExpectRun(s, 22, 2, std::string(77, '\xC4') + "\xD9", 0x07);
}

TEST_F(FullCallTest, HelpAndTheScreenItLeaves) {
  const Snapshot& help = Snap("help");
  ExpectRun(help, 6, 1, "\xDA", 0x03);
  ExpectRun(help, 6, 36, " HELP ME ", 0x02);
  ExpectRun(help, 22, 38, " MENU ", 0x02);
  ExpectRun(help, 8, 35, "\xFE OBJECT \xFE", 0x0D);
  ExpectPrinted(help, 9, 3, "The Object of the game is to out score your opponents (other Users) for the", 15, 0);
  ExpectPrinted(help, 12, 3, "and will be able to CHALLENGE his BANK ACCOUNT with just a |G25|w/|R75|W Odds", 15, 0);
  ExpectRun(help, 14, 35, "\xFE BETTING \xFE", 0x0D);
  ExpectPrinted(help, 16, 3, "that asks you! |RWARNING!|Y By Hitting ENTER w/o entering an Amount will result", 15, 0);
  ExpectPrinted(help, 17, 3, "in BETTING YOUR TOTAL BANK! DON'T SAY WE DIDN'T WARN YA! <|REG|Y>", 14, 0);
  ExpectRun(help, 18, 32, "\xFE TAVRO's PLACE \xFE", 0x0D);
  ExpectPrinted(help, 20, 3, "are! If you beat him, your ODDS of OUTSCORING your Opponents are |REXTREME!", 15, 0);

  const Snapshot& after = Snap("after help");
  ExpectPrinted(after, 6, 1, "Welcome Back |B" + Player + "|W!", 15, 0);
  ExpectPrinted(after, 7, 1, "Tavro's Bank now stands at|G $ 10000", 15, 0);
  EXPECT_EQ(after.Row(8), "3 WINS In A Row, Earns A Chance At It!" + Blanks(42));
  ExpectRun(after, 16, 34, " Player Info ", 0x07);
  ExpectPrinted(after, 21, 10, "(|WQ|c)=|CQuit", 3, 0);
  EXPECT_EQ(after.Text(19, 5, 23), "Enter Amount to Gamble?");
}

TEST_F(FullCallTest, TheHitListBeforeAnyWinner) {
  const Snapshot& s = Snap("hit list");
  ExpectRun(s, 10, 8, "\xDA", 0x1C);
  ExpectRun(s, 10, 24, " Last Person to BEAT TAVRO was: ", 0x1E);
  ExpectRun(s, 10, 72, "\xBF", 0x14);
  ExpectRun(s, 15, 34, " * HIT LIST * ", 0x1E);
  ExpectRun(s, 12, 32, "No Winners as of:", 0x1C);
  ExpectRun(s, 13, 36, e2e::Today(), 0x1B);
  // Rows 10 to 15 are blanked before the next prompt (which shuffles anew).
  const Snapshot& after = Snap("after hit list");
  EXPECT_EQ(after.Row(15), Blanks(80));
  EXPECT_EQ(after.Text(10, 2, 19), Blanks(19));
  EXPECT_EQ(after.Text(12, 58, 21), Blanks(21));
}

// Card key 4 on a bank of 10000: half the bank is gone, a quarter goes to TAVRO.
TEST_F(FullCallTest, TheKeypunchPenalty) {
  const Snapshot& card = Snap("keypunch card");
  ExpectPrinted(card, 19, 5, "Money at Stake $|R 100", 10, 0);
  ExpectPrinted(card, 20, 5, "Select the Card that you think contains the Money? ", 11, 0);
  EXPECT_EQ(card.Text(21, 2, 77), Blanks(77));

  const Snapshot& s = Snap("keypunch");
  EXPECT_EQ(s.Text(18, 5, 74), Blanks(74));
  ExpectPrinted(s, 19, 24, "YOU MUST SELECT A NUMBER (|W1|R,|W2|R,|W3|R)! ", 12, 0);
  // Centred: 40 - 42 / 2 = column 19.
  ExpectPrinted(s, 20, 19, "KEYPUNCH ERROR!  This will COST YOU|G $|R 5000", 15, 0);
  EXPECT_EQ(s.Text(21, 5, 74), Blanks(74));
  ExpectPrinted(s, 22, 34, " Hit |C[|WENTER|C] ", 15, 0);

  ASSERT_GE(Caller().prompts.size(), 4u);
  const Prompt& next = Caller().prompts[3];
  EXPECT_EQ(next.bank, 5000);
  EXPECT_EQ(next.tavro, 12500);
  EXPECT_EQ(next.turn, 2);
}

// The reveal puts the money mark on the card that held it; picking card 1
// wins exactly when the mark is there.
TEST_F(FullCallTest, WinAndLossScreens) {
  for (const Bet& bet : Caller().bets) {
    EXPECT_GE(bet.moneyCard, 1);
    EXPECT_EQ(bet.won, bet.moneyCard == 1);
  }
  const Snapshot& win = Snap("win");
  ExpectRun(win, 12, 23, " $ ", 0x4E);
  ExpectRun(win, 16, 1, "\xDA", 0x0A);
  ExpectRun(win, 16, 36, " WINNER! ", 0x0A);
  ExpectRun(win, 16, 79, "\xBF", 0x02);
  // Centred: 40 - 32 / 2 = column 24.
  ExpectPrinted(win, 19, 24, "***** |WWinner Paid -> |G$ 100|C *****", 11, 0);
  ExpectPrinted(win, 22, 34, " Hit |C[|WENTER|C] ", 15, 0);

  const Snapshot& loss = Snap("loss");
  int mark = loss.Text(12, 38, 3) == " $ " ? 38 : 53;
  ExpectRun(loss, 12, mark, " $ ", 0x4E);
  EXPECT_NE(loss.Text(12, 23, 3), " $ ");
  const Bet* lost = nullptr;
  for (const Bet& bet : Caller().bets) {
    if (!bet.won && lost == nullptr) lost = &bet;
  }
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(mark, lost->moneyCard == 2 ? 38 : 53);
  EXPECT_EQ(loss.Text(17, 18, 61).find_first_not_of(" 0123456789"), std::string::npos);
  ExpectPrinted(loss, 17, 5, "Your Bank = |g$|G ", 15, 0);
  ExpectPrinted(loss, 19, 5, "Sorry!!  Loser!  |WThanx for your try though!", 12, 0);
  ExpectPrinted(loss, 22, 34, " Hit |C[|WENTER|C] ", 15, 0);
}

// Every prompt shows the money the rules give: bets of 100 after a keypunch
// on 10000; a loss goes into TAVRO's bank, a win is paid by the house.
TEST_F(FullCallTest, TheMoneyFollowsTheRules) {
  const auto& prompts = Caller().prompts;
  const auto& bets = Caller().bets;
  // Turn 1, after help, after the hit list, after the keypunch, after each bet.
  ASSERT_EQ(prompts.size(), bets.size() + 4);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(prompts[i].bank, 10000);
    EXPECT_EQ(prompts[i].tavro, 10000);
    EXPECT_EQ(prompts[i].turn, 1);
  }
  long bank = 5000, tavro = 12500, turn = 2;
  for (size_t i = 0; i < bets.size(); ++i) {
    bank += bets[i].won ? Stake : -Stake;
    if (!bets[i].won) tavro += Stake;
    // Each bet spends a turn; a declined hall visit gives one back.
    turn += 1 - prompts[i + 4].halls;
    SCOPED_TRACE("after bet " + std::to_string(i + 1));
    EXPECT_EQ(prompts[i + 4].bank, bank);
    if (prompts[i + 4].tavro >= 0) {
      EXPECT_EQ(prompts[i + 4].tavro, tavro);
    }
    EXPECT_EQ(prompts[i + 4].turn, turn);
  }
}

// The data files hold exactly the money the last screens showed.
TEST_F(FullCallTest, TheFilesHoldWhatTheScreensShowed) {
  const Prompt& last = Caller().prompts.back();
  const std::string playersFile = call_->node->dir.Read("PLAYERS.DAT");
  const std::string bankFile = call_->node->dir.Read("BANK.DAT");
  ASSERT_EQ(playersFile.size(), 43u);
  ASSERT_EQ(bankFile.size(), 8u);
  records::PlayerRecord player = e2e::Players(playersFile)[0];
  EXPECT_EQ(player.Name, Padded(Player));
  EXPECT_EQ(player.Bank, static_cast<double>(last.bank));
  EXPECT_EQ(player.LastPlayed, e2e::Today());
  EXPECT_EQ(player.Turn, last.turn);
  // The two-wins banner may cover TAVRO's line; wins leave it as it was.
  long shown = -1;
  for (const Prompt& p : Caller().prompts) shown = p.tavro >= 0 ? p.tavro : shown;
  double tavro = e2e::TavroBank(bankFile).value_or(-1);
  EXPECT_EQ(tavro, static_cast<double>(shown));
  int losses = 0;
  for (const Bet& bet : Caller().bets) losses += bet.won ? 0 : 1;
  // 10000 to start, a quarter of the bank from the keypunch, every stake lost.
  EXPECT_EQ(tavro, 10000 + 2500 + Stake * losses);
}

TEST_F(FullCallTest, RankingsAndLastMonthsWinner) {
  const long bank = Caller().prompts.back().bank;
  const Snapshot& r = Snap("rankings");
  ExpectRun(r, 3, 9, "\xDA", 0x07);
  // Centred: 40 - 33 / 2 = column 24.
  ExpectPrinted(r, 3, 24, " * |YTOP|R 1|Y TAVRO MONEY MONGER(S)|C * ", 11, 0);
  ExpectPrinted(r, 4, 12, " 1|b).|W " + Padded(Player) + " ", 7, 0);
  // The money right-aligned so that ".00" ends at column 67.
  const std::string money = "$ " + std::to_string(bank);
  EXPECT_EQ(r.Text(4, 48, 20), Blanks(17 - money.size()) + money + ".00");
  ExpectPrinted(r, 4, 65 - static_cast<int>(money.size()), "|R$|G " + std::to_string(bank) + ".00", 10, 0);
  ExpectRun(r, 5, 9, "\xC0", 0x07);
  ExpectRun(r, 5, 34, " Hit [ENTER] ", 0x0E);

  const Snapshot& w = Snap("winner");
  ExpectRun(w, 10, 8, "\xDA", 0x4B);
  ExpectRun(w, 10, 26, " \xFE LAST MONTHS HIGH SCORER! \xFE ", 0x4E);
  ExpectRun(w, 12, 22, "\xFE NEW GAME INITIATED - NO RECORDS! \xFE", 0x4F);
  ExpectRun(w, 14, 30, " \xFE] SmAcK EnTeR! [\xFE ", 0x4E);

  // SCORES.TXT has the same player with the same money.
  std::string grouped = std::to_string(bank);
  if (grouped.size() > 3) grouped.insert(grouped.size() - 3, ",");
  const std::string line = "  1.) " + Padded(Player) + Blanks(5) + e2e::Today() + Blanks(4) +
                           Blanks(18 - grouped.size()) + "$" + grouped + "\r\n";
  const std::string scores = call_->node->dir.Read("SCORES.TXT");
  EXPECT_NE(scores.find(line), std::string::npos) << scores;
}

TEST_F(FullCallTest, Goodbye) {
  const Snapshot& g = Snap("goodbye");
  ExpectRun(g, 4, 18, "\xDA", 0x0B);
  ExpectRun(g, 4, 30, " \xFE QX-Software Ltd. \xFE ", 0x0E);
  ExpectRun(g, 4, 62, "\xBF", 0x0C);
  ExpectPrinted(g, 6, 27, "Tavro |WSays|w...", 10, 0);
  ExpectRun(g, 10, 32, "See You Tomorrow!", 0x0F);
  ExpectRun(g, 12, 28, " TAVRO's VOLKASH! v1.30 ", 0x0E);
  // Centred: 40 - 38 / 2 = column 21.
  ExpectPrinted(g, 15, 21, "Now Returning You To:|C The Gamblers Den", 10, 0);
}

}  // namespace
