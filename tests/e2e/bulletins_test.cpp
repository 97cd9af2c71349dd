// The rankings bulletins of a whole call: SCORES.ANS shown on an ANSI
// terminal is the rankings screen the caller saw, and SCORES.HTM lists the
// same lines and is drawn in colour by a real browser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/call.h"
#include "tests/support/bulletins.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using e2e::Node;
using e2e::ScreenCaller;
using e2e::Snapshot;
using testing_support::PageRow;

std::string PlayerBytes(const std::string& name, double bank) {
  std::string record = name;
  record.resize(23, ' ');
  uint64_t bits = std::bit_cast<uint64_t>(bank);
  for (int i = 0; i < 8; ++i) record += static_cast<char>(bits >> (8 * i) & 0xFF);
  record += e2e::Today();
  record += std::string("\x05\x00", 2);  // turn 5
  return record;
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
  node.Config(2);
  node.Title(e2e::DataPath("TAVVOL.ANS"));
  node.dir.Write("DOOR.SYS", e2e::DoorSys("COM1:", "ALICE"));
  node.dir.Write("PLAYERS.DAT", PlayerBytes("ALICE", 12345) + PlayerBytes("BOB", 700) + PlayerBytes("CAROL", 99999.5) +
                                    PlayerBytes("JOHN SMITH", 10000));
  node.dir.Write("NUMONTH.DAT", e2e::Today() + "\r\n");
  played.caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
  testing_support::RunOptions options;
  options.directory = node.dir.Path();
  options.args = {"VELKO.CFG"};
  options.wiring = testing_support::Wiring::Pty;
  options.closeAfterInput = false;
  options.responder = e2e::Respond(played.caller);
  options.timeoutMs = 30000;
  played.result = testing_support::RunDoor(options);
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

TEST_F(Bulletins, TheWebPageListsTheRankingLinesInOrder) {
  const platform::TextScreen& seen = Call().Rankings()->screen;
  std::string page = Call().node->dir.Read("SCORES.HTM");
  std::vector<PageRow> rows = testing_support::PageCells(page);
  ASSERT_EQ(rows.size(), 25u);
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(testing_support::RowText(rows[row - 1]), testing_support::ShownRowUtf8(seen, row)) << row;
  }
  // Richest first, in the text a reader gets and in the source a search
  // engine reads.
  std::string text;
  for (const PageRow& row : rows) text += testing_support::RowText(row) + "\n";
  size_t inText = 0, inSource = 0;
  for (const char* line : {"1). CAROL", "2). ALICE", "3). JOHN SMITH", "4). BOB"}) {
    size_t found = text.find(line);
    ASSERT_NE(found, std::string::npos) << line;
    EXPECT_GE(found, inText) << line;
    inText = found;
    found = page.find(std::string(line).substr(4));
    ASSERT_NE(found, std::string::npos) << line;
    EXPECT_GE(found, inSource) << line;
    inSource = found;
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

  // The page drawn in a window of this size, and what the picture shows.
  Picture Screenshot(int width, int height) {
    std::string shot = dir_ + "/shot-" + std::to_string(width) + ".png";
    std::string profile = dir_ + "/profile-" + std::to_string(width);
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
                                     "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                     "--screenshot=" + shot};
    // The browser's sandbox refuses to start as root.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("file://" + Call().node->dir.File("SCORES.HTM"));
    std::string log = dir_ + "/browser.log";
    int status = RunProgram(args, log, 25000);
    EXPECT_EQ(status, 0) << e2e::ReadFile(log);
    EXPECT_TRUE(std::filesystem::exists(shot)) << e2e::ReadFile(log);
    std::string report = dir_ + "/report.txt";
    std::string script = std::string(VELKO_TEST_DATA) + "/../support/png_colours.py";
    EXPECT_EQ(RunProgram({*python_, script, shot}, report, 20000), 0) << e2e::ReadFile(report);
    return ReadPicture(e2e::ReadFile(report));
  }

  std::optional<std::string> browser_;
  std::optional<std::string> python_;
  testing_support::TempDir temp_{testing_support::TempDir::Stay, "browser"};
  std::string dir_ = temp_.Path();
};

TEST_F(Browser, ThePageIsDrawnInTheScreensColours) {
  Picture desk = Screenshot(1024, 768);
  ASSERT_EQ(desk.width, 1024);
  ASSERT_EQ(desk.height, 768);
  // Every colour of the rankings, in whole glyph strokes of its exact value.
  struct Colour {
    const char* rgb;
    const char* what;
    long least;
  } colours[] = {{"ffff55", "the title and the footer in yellow", 100},
                 {"ffffff", "the names in white", 100},
                 {"55ff55", "the money in light green", 100},
                 {"ff5555", "the dollar signs in light red", 20},
                 {"0000aa", "the place brackets in blue", 5}};
  for (const Colour& c : colours) EXPECT_GE(desk.Count(c.rgb), c.least) << c.what;
  EXPECT_GT(desk.Count("000000"), 1024L * 768 / 2) << "on black";
  // Where they are: the title above the names, the names left of the money.
  const Picture::Colour& yellow = desk.colours["ffff55"];
  const Picture::Colour& white = desk.colours["ffffff"];
  const Picture::Colour& green = desk.colours["55ff55"];
  EXPECT_LT(yellow.box[1], white.box[1]);
  EXPECT_LT(white.box[2], green.box[0]);
  // The frame runs from column 9 to 71 of 80 and the screen is centred.
  int left = desk.drawn[0], right = 1023 - desk.drawn[2];
  EXPECT_NEAR(left, right, 0.05 * 1024);

  // A phone's width: the whole screen still fits, at the same proportions.
  Picture phone = Screenshot(390, 844);
  ASSERT_EQ(phone.width, 390);
  EXPECT_GT(phone.drawn[0], 0);
  EXPECT_LT(phone.drawn[2], 389);
  double deskShare = (desk.drawn[2] - desk.drawn[0]) / 1024.0;
  double phoneShare = (phone.drawn[2] - phone.drawn[0]) / 390.0;
  EXPECT_NEAR(phoneShare, deskShare, 0.05);
  EXPECT_GT(phone.colourful, 200);
}

}  // namespace
