// The rankings bulletins of a whole call: SCORES.ANS shown on an ANSI
// terminal is the rankings screen the caller saw, and SCORES.HTM lists the
// same ranking as a web page, which a real browser draws in the game's
// colours, readable on a desk and on a phone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bulletins/league.h"
#include "bulletins/scores.h"
#include "records/codec.h"
#include "tests/e2e/call.h"
#include "tests/support/bulletins.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using e2e::Node;
using e2e::ScreenCaller;
using e2e::Snapshot;

// A player who played today, at turn 5.
std::string PlayerBytes(const std::string& name, double bank) {
  return records::EncodePlayer({name, bank, e2e::Today(), 5});
}

struct Played {
  std::unique_ptr<Node> node = std::make_unique<Node>();
  std::shared_ptr<ScreenCaller> caller;
  testing_support::RunResult result;
  const Snapshot* Rankings() const {
    for (const Snapshot& s : caller->Snapshots()) {
      if (s.name == "rankings") return &s;
    }
    return nullptr;
  }
};

// ALICE calls with three others on file this month, and quits at once.
Played PlayTheCall() {
  Played played;
  Node& node = *played.node;
  node.Ready("DOOR.SYS", e2e::DoorSys("COM1:", "ALICE"));
  node.dir.Write("PLAYERS.DAT", PlayerBytes("ALICE", 12345) + PlayerBytes("BOB", 700) + PlayerBytes("CAROL", 99999.5) +
                                    PlayerBytes("JOHN SMITH", 10000));
  node.dir.Write("NUMONTH.DAT", e2e::Today() + "\r\n");
  played.caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
  played.result = testing_support::RunDoor(e2e::CallerRun(node.dir.Path(), played.caller));
  return played;
}

class Bulletins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { played_ = new Played(PlayTheCall()); }
  static void TearDownTestSuite() {
    delete played_;
    played_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(played_->caller->StepsDone(), 6u) << played_->result.errors;
    ASSERT_NE(played_->Rankings(), nullptr);
  }
  static const Played& Call() { return *played_; }

  static Played* played_;
};
Played* Bulletins::played_ = nullptr;

TEST_F(Bulletins, TheAnsiFileDrawsTheCallersRankingsScreen) {
  const platform::TextScreen& seen = Call().Rankings()->screen;
  ASSERT_TRUE(Call().Rankings()->Text(3, 1, 80).find("TOP 4 TAVRO MONEY MONGER(S)") != std::string::npos);
  testing_support::AnsiTerminal terminal(Call().node->dir.Read("SCORES.ANS"));
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(testing_support::Shown(terminal.screen, row, col), testing_support::Shown(seen, row, col))
          << "row " << row << ", column " << col;
    }
  }
}

// The month the ranking is of, as the page names it.
std::string ThisMonth() {
  static const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
  std::string today = e2e::Today();
  return std::string(names[std::stoi(today.substr(0, 2)) - 1]) + " " + today.substr(6, 4);
}

TEST_F(Bulletins, TheWebPageListsTheRankingWithTheBoardAndTheMonth) {
  std::string page = Call().node->dir.Read("SCORES.HTM");
  using testing_support::FirstElement;
  EXPECT_EQ(FirstElement(page, "h1").Text(), "TAVRO's VOLKASH! at The Gamblers Den");
  EXPECT_EQ(FirstElement(FirstElement(page, "header").html, "p").Text(), "Top players of " + ThisMonth());
  auto rows = testing_support::TableRows(page);
  ASSERT_EQ(rows.size(), 5u);
  const char* ranking[][3] = {{"1", "CAROL", "$99,999"},
                              {"2", "ALICE", "$12,345"},
                              {"3", "JOHN SMITH", "$10,000"},
                              {"4", "BOB", "$700"}};
  for (size_t k = 1; k <= 4; ++k) {
    ASSERT_EQ(rows[k].size(), 4u) << k;
    EXPECT_EQ(rows[k][0].Text(), ranking[k - 1][0]);
    EXPECT_EQ(rows[k][1].Text(), ranking[k - 1][1]);
    EXPECT_EQ(rows[k][2].Text(), ranking[k - 1][2]);
    EXPECT_EQ(rows[k][3].Text(), e2e::Today());
  }
  EXPECT_NE(FirstElement(page, "footer").Text().find("Written " + e2e::Today() + " at "), std::string::npos);
  EXPECT_EQ(page.find("ENTER"), std::string::npos) << "no keyboard prompt on a web page";
}

// A call that ends at the amount prompt, by the caller's hang-up or by the
// BBS killing the door (SIGTERM): the bulletins show the caller all the
// same, written after the line was handed back.
TEST(BulletinsAtEveryEnd, AHangUpOrAKilledDoorStillWritesThem) {
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "SIGTERM" : "hang-up");
    Node node;
    node.Ready("DOOR.SYS", e2e::DoorSys("COM1:", "ALICE"));
    node.dir.Write("PLAYERS.DAT", PlayerBytes("BOB", 700));
    node.dir.Write("NUMONTH.DAT", e2e::Today() + "\r\n");
    // As the door leaves its files: others may not open them.
    for (const char* name : {"PLAYERS.DAT", "NUMONTH.DAT"}) chmod(node.dir.File(name).c_str(), 0640);
    auto pid = std::make_shared<int>(-1);
    auto killed = std::make_shared<bool>(false);
    auto atAmount = [pid, killed, kill](const e2e::CallerScreen& screen) {
      if (!kill || !e2e::AtAmount(screen)) return false;
      if (!*killed && *pid > 0) ::kill(*pid, SIGTERM);
      *killed = true;
      return false;
    };
    std::vector<ScreenCaller::Step> steps = {{"title", e2e::AtTitle, {"\r"}},
                                             {"second", e2e::AtSecondTitle, {"\r"}},
                                             {"amount", atAmount, {}}};
    auto caller = std::make_shared<ScreenCaller>(steps);
    testing_support::RunOptions options = e2e::CallerRun(node.dir.Path(), caller);
    options.started = [pid](int started) { *pid = started; };
    testing_support::Responder answer = options.responder;
    options.responder = [answer, kill](const std::string& output, int quietMs) {
      testing_support::Reply reply = answer(output, quietMs);
      // The caller hangs up once the amount prompt is drawn.
      if (!kill && output.find("Enter Amount to Gamble?") != std::string::npos && quietMs > 100) reply.hangUp = true;
      return reply;
    };
    testing_support::RunResult result = testing_support::RunDoor(options);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(*killed, kill);
    EXPECT_NE(node.dir.Read("SCORES.TXT").find("ALICE"), std::string::npos) << node.dir.Read("SCORES.TXT");
    EXPECT_NE(node.dir.Read("SCORES.HTM").find("ALICE"), std::string::npos);
    EXPECT_NE(node.dir.Read("SCORES.ANS").find("ALICE"), std::string::npos);
    EXPECT_EQ(result.output.find("MONGER"), std::string::npos) << "nothing more was shown";
    EXPECT_FALSE(node.dir.Exists("VELKO.LOG")) << node.dir.Read("VELKO.LOG");
  }
}

// A program on the path, or nothing.
std::optional<std::string> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string file = (dir.empty() ? "." : dir) + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return file;
  }
  return std::nullopt;
}

// Runs a program in a process group of its own with its output into a
// file; the whole group is killed after timeoutMs. Returns the exit status,
// or -1 when it was killed or could not start.
int RunProgram(const std::vector<std::string>& args, const std::string& outputFile, int timeoutMs) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int started = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (started != 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);  // whatever the browser left running
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a screenshot shows, as tests/support/png_colours.py reports it.
struct Picture {
  int width = 0, height = 0;
  int drawn[4] = {0, 0, 0, 0};  // the box around what is not black
  long colourful = 0;
  struct Colour {
    long count = 0;
    int box[4] = {0, 0, 0, 0};
  };
  std::map<std::string, Colour> colours;  // by exact RRGGBB
  long Count(const std::string& rgb) const {
    auto it = colours.find(rgb);
    return it == colours.end() ? 0 : it->second.count;
  }
};

Picture ReadPicture(const std::string& report) {
  Picture picture;
  std::stringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::stringstream words(line);
    std::string first;
    words >> first;
    if (first == "size") {
      words >> picture.width >> picture.height;
    } else if (first == "drawn") {
      for (int& v : picture.drawn) words >> v;
    } else if (first == "colourful") {
      words >> picture.colourful;
    } else {
      Picture::Colour& colour = picture.colours[first];
      words >> colour.count;
      for (int& v : colour.box) words >> v;
    }
  }
  return picture;
}

// The page as the browser laid it out, as tests/support/page_probe.html
// reports it.
struct Layout {
  int viewport = 0, scrollWidth = 0;
  struct Text {
    double px = 0, contrast = 0;
    std::string where, text;
  };
  std::vector<Text> texts;
  std::vector<std::string> wide;  // boxes whose content is wider than they are
  // Each name and board name: the lines it takes, and how many of them
  // begin inside a word.
  struct Lines {
    std::string where, text;
    int lines = 0, breaks = 0;
  };
  std::vector<Lines> names;
};

std::string Unescaped(std::string_view html) {
  std::string out;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '&') {
      out += html[i];
      continue;
    }
    size_t semi = html.find(';', i);
    std::string_view entity = html.substr(i, semi - i + 1);
    out += entity == "&amp;" ? "&" : entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : entity == "&quot;" ? "\"" : "?";
    i = semi == std::string_view::npos ? html.size() : semi;
  }
  return out;
}

Layout ReadLayout(const std::string& dom) {
  Layout layout;
  // The last one: the probe's own source names it too.
  size_t start = dom.rfind("<pre id=\"probe\">"), end = dom.find("</pre>", start);
  if (start == std::string::npos || end == std::string::npos) return layout;
  start += std::string_view("<pre id=\"probe\">").size();
  std::stringstream lines(Unescaped(std::string_view(dom).substr(start, end - start)));
  for (std::string line; std::getline(lines, line);) {
    std::stringstream words(line.substr(0, line.find('\t')));
    std::string first;
    words >> first;
    if (first == "viewport") {
      words >> layout.viewport >> layout.scrollWidth;
    } else if (first == "text") {
      Layout::Text text;
      words >> text.px >> text.contrast >> text.where;
      if (line.find('\t') != std::string::npos) text.text = line.substr(line.find('\t') + 1);
      layout.texts.push_back(text);
    } else if (first == "wide") {
      layout.wide.push_back(line.substr(5));
    } else if (first == "lines") {
      Layout::Lines lines;
      words >> lines.where >> lines.lines >> lines.breaks;
      if (line.find('\t') != std::string::npos) lines.text = line.substr(line.find('\t') + 1);
      layout.names.push_back(lines);
    }
  }
  return layout;
}

class Browser : public Bulletins {
 protected:
  void SetUp() override {
    Bulletins::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"chromium", "chromium-browser"}) {
      if (!browser_) browser_ = OnPath(name);
    }
    if (!browser_) GTEST_SKIP() << "no chromium on the path (tools/install-test-deps installs it as root)";
    python_ = OnPath("python3");
    if (!python_) GTEST_SKIP() << "no python3 to read the screenshot";
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!HasFailure()) return;
    temp_.Keep();
    std::fprintf(stderr, "the screenshots are kept in %s\n", dir_.c_str());
  }

  // The browser in a window of this size on a file (and its query), with
  // what it is to do.
  void RunBrowser(int width, int height, const std::string& file, const std::vector<std::string>& action,
                  const std::string& output) {
    std::string profile = dir_ + "/profile-" + std::to_string(++runs_);
    std::vector<std::string> args = {*browser_,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--hide-scrollbars",
                                     "--force-device-scale-factor=1",
                                     "--user-data-dir=" + profile,
                                     "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
    args.insert(args.end(), action.begin(), action.end());
    // The browser's sandbox refuses to start as root.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("file://" + file);
    EXPECT_EQ(RunProgram(args, output, 25000), 0) << e2e::ReadFile(output);
  }

  // The page drawn in a window of this size, and what the picture shows.
  Picture Screenshot(int width, int height) {
    std::string shot = dir_ + "/SCORES-" + std::to_string(width) + ".png";
    std::string log = dir_ + "/browser.log";
    RunBrowser(width, height, Call().node->dir.File("SCORES.HTM"), {"--screenshot=" + shot}, log);
    EXPECT_TRUE(std::filesystem::exists(shot)) << e2e::ReadFile(log);
    std::string report = dir_ + "/report.txt";
    std::string script = std::string(VELKO_TEST_DATA) + "/../support/png_colours.py";
    EXPECT_EQ(RunProgram({*python_, script, shot}, report, 20000), 0) << e2e::ReadFile(report);
    return ReadPicture(e2e::ReadFile(report));
  }

  // A page laid out in a frame of this size, measured by the probe page
  // around it (the page itself has no script). A frame, since a headless
  // window is never narrower than 500 pixels but for a screenshot.
  Layout Measure(const std::string& page, int width, int height) {
    std::string probe = std::string(VELKO_TEST_DATA) + "/../support/page_probe.html";
    probe += "?page=file://" + page + "&width=" + std::to_string(width) + "&height=" + std::to_string(height);
    std::string dom = dir_ + "/dom-" + std::to_string(++runs_) + ".html";
    RunBrowser(1100, 900, probe, {"--dump-dom", "--allow-file-access-from-files"}, dom);
    return ReadLayout(e2e::ReadFile(dom));
  }

  // Every text of the page readable in this window: at WCAG AA contrast
  // (4.5:1) against what it stands on, at least minPx high, and no line
  // wider than the window. Returns the layout for more checks.
  Layout ExpectReadable(int width, int height, double minPx, const std::string& page = "") {
    SCOPED_TRACE(std::to_string(width) + " px wide");
    Layout layout = Measure(page.empty() ? Call().node->dir.File("SCORES.HTM") : page, width, height);
    EXPECT_EQ(layout.viewport, width);
    EXPECT_LE(layout.scrollWidth, width) << "nothing to scroll sideways";
    for (const std::string& box : layout.wide) ADD_FAILURE() << "wider than its box: " << box;
    EXPECT_GE(layout.texts.size(), 20u) << "the heading, the table, the box and the footer";
    for (const Layout::Text& t : layout.texts) {
      EXPECT_GE(t.contrast, 4.5) << t.where << ": " << t.text;
      EXPECT_GE(t.px, minPx) << t.where << ": " << t.text;
    }
    return layout;
  }

  std::optional<std::string> browser_;
  std::optional<std::string> python_;
  int runs_ = 0;
  testing_support::TempDir temp_{testing_support::TempDir::Stay, "browser"};
  std::string dir_ = temp_.Path();
};

TEST_F(Browser, ThePageIsDrawnInTheGamesColours) {
  Picture desk = Screenshot(1024, 768);
  ASSERT_EQ(desk.width, 1024);
  ASSERT_EQ(desk.height, 768);
  // Every colour of the rankings, in whole glyph strokes of its exact value.
  struct Colour {
    const char* rgb;
    const char* what;
    long least;
  } colours[] = {{"ffff55", "the heading in yellow", 500},
                 {"55ffff", "the month and the column heads in light cyan", 300},
                 {"ffffff", "the names in white", 300},
                 {"55ff55", "the money in light green", 100},
                 {"ff5555", "the places and dollar signs in light red", 50},
                 {"aa0000", "last month's high scorer on red", 5000}};
  for (const Colour& c : colours) EXPECT_GE(desk.Count(c.rgb), c.least) << c.what;
  EXPECT_GT(desk.Count("000000"), 1024L * 768 / 2) << "on black";
  // The heading above the ranking, last month's high scorer below it.
  EXPECT_LT(desk.colours["ffff55"].box[1], desk.colours["55ff55"].box[1]);
  EXPECT_GT(desk.colours["aa0000"].box[1], desk.colours["55ff55"].box[3]);
  // A column in the middle of the window, not a box in its corner.
  int left = desk.drawn[0], right = 1023 - desk.drawn[2];
  EXPECT_NEAR(left, right, 0.05 * 1024);
  EXPECT_GT(desk.drawn[2] - desk.drawn[0], 1024 / 2);

  // A phone's width: the page uses it all, edge to edge.
  Picture phone = Screenshot(390, 844);
  ASSERT_EQ(phone.width, 390);
  EXPECT_LT(phone.drawn[0], 20);
  EXPECT_GT(phone.drawn[2], 390 - 20);
  for (const Colour& c : colours) EXPECT_GE(phone.Count(c.rgb), c.least / 4) << c.what << " on a phone";
}

TEST_F(Browser, EveryTextIsReadableOnADeskAndOnAPhone) {
  ExpectReadable(1024, 768, 14);
  ExpectReadable(390, 844, 14);
}

// The longest names the records and the league allow: a player's 23
// characters, a board's 60, a league's 40, money to 10^15 either way.
const std::string Handle23 = "ABCDEFGHIJKLMNOPQRSTUVW";
const std::string Board60 = "The Very Long Named Bulletin Board System Of North West Isle";
const std::string Word60(60, 'B');

// Written at the end of a month, on a board in summer time.
bulletins::BulletinStamp Stamp(const std::string& month) {
  bulletins::BulletinStamp stamp;
  stamp.board = Board60;
  stamp.date = "09-30-2027";
  stamp.time = {23, 59, 0, 0};
  stamp.zone.name = "CEST";
  stamp.zone.offsetMinutes = 120;
  stamp.month = month;
  return stamp;
}

std::string LongScoresPage() {
  std::vector<records::PlayerRecord> shown;
  const char* names[] = {"ABCDEFGHIJKLMNOPQRSTUVW", "JOHN SMITH", "Sir Lancelot du Lac III", "XENOMORPHIC_OVERLORD_42",
                         "BOB"};
  double money[] = {1e15, 123456789012.0, -1e15, 12345, 5};
  for (int k = 0; k < 20; ++k) shown.push_back({names[k % 5], money[k % 5], "06-15-1995", 1});
  bulletins::BulletinStamp stamp = Stamp("09-01-2027");
  return bulletins::ScoresPage({shown, 137}, " 1.) " + Handle23 + "       %$1,000,000,000,000,000", stamp);
}

std::string LongLeaguePage() {
  league::Config config;
  config.league = std::string("TAVRO's League of the Forty Long Letters").substr(0, 40);
  config.board = Board60;
  league::Standings s;
  s.month = *league::ParseMonth("2027-09");
  const std::string boards[] = {Board60, Word60, "Night Owl BBS", "A Board Whose Name Has Many Short Words To It"};
  const char* names[] = {"ABCDEFGHIJKLMNOPQRSTUVW", "Sir Lancelot du Lac III", "XENOMORPHIC_OVERLORD_42", "JOHN SMITH"};
  double money[] = {1e15, -1e15, 123456789012.0, 12345};
  for (uint16_t b = 0; b < 4; ++b) s.boards.push_back({{1, 100, b, 0}, boards[b], b + 1u, 5, b + 1u});
  for (uint16_t k = 0; k < 20; ++k) s.players.push_back({names[k % 4], {1, 100, static_cast<uint16_t>(k % 4), 0}, money[k % 4]});
  s.lastWinner = league::Winner{*league::ParseMonth("2027-08"), {Handle23, {1, 100, 1, 0}, 1e15}};
  return bulletins::LeagueHtml(config, s, Stamp(""));
}

// On a phone, 390 pixels wide, and on a desk: no name is broken inside a
// word, every board's name takes one line or two, and nothing is wider
// than the window.
TEST_F(Browser, TheLongestNamesReadWellOnAPhone) {
  struct Page {
    const char* file;
    std::string html;
  } pages[] = {{"SCORES.HTM", LongScoresPage()}, {"LEAGUE.HTM", LongLeaguePage()}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.file);
    std::string path = dir_ + "/" + page.file;
    testing_support::TempDir::Write(path, page.html);
    for (int width : {390, 1024}) {
      Layout layout = ExpectReadable(width, 844, 14, path);
      size_t boards = 0, names = 0;
      for (const Layout::Lines& n : layout.names) {
        bool board = n.where.find("board") != std::string::npos;
        (board ? boards : names) += 1;
        EXPECT_GE(n.lines, 1) << n.where << ": " << n.text;
        if (board) {
          EXPECT_LE(n.lines, 2) << width << " px: " << n.where << ": " << n.text;
        } else {
          EXPECT_EQ(n.breaks, 0) << width << " px: broken inside a word: " << n.where << ": " << n.text;
        }
      }
      EXPECT_GE(names, 21u) << "every player's name and last month's";
      if (std::string(page.file) == "LEAGUE.HTM") {
        EXPECT_GE(boards, 22u) << "the heading's, every player's and last month's";
      } else {
        EXPECT_EQ(boards, 1u) << "the heading's";
      }
    }
  }
}

}  // namespace
