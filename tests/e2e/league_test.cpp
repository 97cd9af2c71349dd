// Three boards of a league on this machine, linked by the mailer they would
// run anyway: each board is a door directory whose LEAGUE.CFG velko-admin
// made (league create on the hub, league join on the members, their public
// keys handed over and league add'ed), and its own binkd daemon on a
// loopback port, with session passwords, binkd's exec tossing what arrives.
// A call on each board sends its scores; the mailers carry them to the hub,
// the hub tosses and sends its one standings file back to both; then every
// board's league page and LEAGUE.ANS show the same standings in the same
// order.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "league/data.h"
#include "tests/e2e/call.h"
#include "tests/support/bulletins.h"
#include "tests/support/process.h"
#include "tests/support/screen_text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::CallerScreen;
using e2e::ScreenCaller;

constexpr char Binkd[] = "/usr/sbin/binkd";
constexpr char SessionPassword[] = "Tavro-7";

// A loopback port nothing listens on now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct Board {
  std::string name;
  std::string address;  // zone:net/node
  std::string key;      // its public key, as velko-admin printed it
  std::string player;   // who calls it
  std::string dir;      // the door's directory
  std::string mail;     // binkd's: inbound, outbound, its configuration
  int port = 0;
  pid_t binkd = -1;
  std::string Inbound() const { return mail + "/inbound"; }
  std::string Outbound() const { return mail + "/outbound"; }
};

class League : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Binkd, X_OK) != 0) GTEST_SKIP() << "binkd is not installed (tools/install-test-deps installs it)";
    const std::string root = temp_.Path();
    boards_ = {{"Hub Central", "1:100/1", "", "HUBERT", root + "/hub", root + "/hub-mail", FreePort()},
               {"The Gamblers Den", "1:100/2", "", "DENISE", root + "/den", root + "/den-mail", FreePort()},
               {"Far Away BBS", "2:5/7", "", "FARAH", root + "/far", root + "/far-mail", FreePort()}};
    for (Board& b : boards_) {
      for (const std::string& d : {b.dir, b.Inbound(), b.Outbound(), b.mail + "/insecure", b.mail + "/temp"}) {
        fs::create_directories(d);
      }
      Write(b.dir + "/VELKO.CFG", "Board " + b.name + "\r\nSam Sysop\r\n\r\n2\r\n");
      fs::copy_file(e2e::DataPath("TAVVOL.ANS"), b.dir + "/TAVVOL.ANS");
      WriteBinkdCfg(b);
    }
    JoinLeague();
    for (Board& b : boards_) StartBinkd(b);
  }

  void TearDown() override {
    for (Board& b : boards_) {
      if (b.binkd <= 0) continue;
      kill(b.binkd, SIGTERM);
      int status = 0;
      waitpid(b.binkd, &status, 0);
    }
  }

  const Board& Hub() const { return boards_[0]; }

  // velko-admin as the sysop runs it in the board's directory: its
  // standard output, and its exit status checked.
  std::string Admin(const Board& b, std::vector<std::string> words) {
    words.insert(words.begin(), {VELKO_ADMIN_BINARY, "-d", b.dir});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << words[3] << " " << words[4] << " on " << b.name;
    return text;
  }

  // The guide's steps: the hub creates the league, each member joins with
  // the hub's public key, and the hub adds each member's.
  void JoinLeague() {
    Board& hub = boards_[0];
    hub.key = Admin(hub, {"league", "create", "TAVRO's League", hub.address, hub.name, hub.Outbound(), hub.Inbound()})
                  .substr(0, 64);
    for (size_t k = 1; k < boards_.size(); ++k) {
      Board& b = boards_[k];
      b.key = Admin(b, {"league", "join", "TAVRO's League", b.address, b.name, hub.address, hub.key, b.Outbound(),
                        b.Inbound()})
                  .substr(0, 64);
      Admin(hub, {"league", "add", b.address, b.key, b.name});
    }
  }

  // The board's binkd: its own zone's outbound, a secure inbound, the
  // other boards it talks to (members the hub, the hub every member), and
  // the toss on receipt.
  void WriteBinkdCfg(const Board& b) {
    const std::string zone = b.address.substr(0, b.address.find(':'));
    std::string cfg = "domain fidonet " + b.Outbound() + " " + zone + "\n" + "address " + b.address + "@fidonet\n" +
                      "sysname \"" + b.name + "\"\nsysop \"Sam Sysop\"\nlocation \"Here\"\nnodeinfo 115200,TCP,BINKP\n" +
                      "iport " + std::to_string(b.port) + "\n" + "inbound " + b.Inbound() + "\n" +
                      "inbound-nonsecure " + b.mail + "/insecure\n" + "temp-inbound " + b.mail + "/temp\n" +
                      "pid-file " + b.mail + "/binkd.pid\n" + "log " + b.mail + "/binkd.log\nloglevel 4\nconlog 0\n" +
                      "call-delay 1\nrescan-delay 1\n" + "exec \"" + VELKO_ADMIN_BINARY + " -d " + b.dir +
                      " league toss\" *.vlp\n";
    for (const Board& other : boards_) {
      if (&other == &b || (&b != &Hub() && &other != &Hub())) continue;
      cfg += "node " + other.address + "@fidonet 127.0.0.1:" + std::to_string(other.port) + " " + SessionPassword + "\n";
    }
    Write(b.mail + "/binkd.cfg", cfg);
  }

  void StartBinkd(Board& b) {
    const std::string cfg = b.mail + "/binkd.cfg";
    char* argv[] = {const_cast<char*>(Binkd), const_cast<char*>(cfg.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (b.mail + "/binkd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&b.binkd, Binkd, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // A call on the board: title, ENTER, then amountKeys, the rankings and
  // the league page after them, last month's winner, goodbye.
  std::shared_ptr<ScreenCaller> Call(const Board& b, std::vector<ScreenCaller::Step> steps) {
    Write(b.dir + "/DOOR.SYS", e2e::DoorSys("COM1:", b.player));
    auto caller = std::make_shared<ScreenCaller>(std::move(steps));
    testing_support::RunResult r = testing_support::RunDoor(e2e::CallerRun(b.dir, caller));
    EXPECT_EQ(r.status, 0);
    return caller;
  }

  // The standings a board's LEAGUE.DAT holds, names in order.
  std::vector<std::string> Standing(const Board& b) const {
    std::ifstream in(b.dir + "/LEAGUE.DAT", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    league::DataResult read = league::DecodeData(bytes);
    std::vector<std::string> names;
    if (read.data && read.data->standings) {
      for (const auto& p : read.data->standings->players) names.push_back(p.name);
    }
    return names;
  }

  testing_support::TempDir temp_{testing_support::TempDir::Stay, "league"};
  std::vector<Board> boards_;
};

bool OnLeaguePage(const CallerScreen& s) {
  return s.RowHas(2, "TAVRO's League") && s.RowHas(23, " Hit [ENTER] ") && s.CursorRow() == 24;
}

// Quit at once; the league page after the rankings.
std::vector<ScreenCaller::Step> QuitCall() {
  std::vector<ScreenCaller::Step> steps = e2e::ShortCall("Q\r");
  steps.insert(steps.begin() + 4, ScreenCaller::Step{"league after rankings", OnLeaguePage, {"x"}});
  return steps;
}

// L at the amount prompt, ENTER back, then quit.
std::vector<ScreenCaller::Step> LookCall() {
  std::vector<ScreenCaller::Step> steps = QuitCall();
  steps[2].writes = {"L\r"};
  steps.insert(steps.begin() + 3, ScreenCaller::Step{"league", OnLeaguePage, {"\r"}});
  steps.insert(steps.begin() + 4, ScreenCaller::Step{"back at the amount", e2e::AtAmount, {"Q\r"}});
  return steps;
}

const e2e::Snapshot* Snap(const ScreenCaller& caller, const std::string& name) {
  for (const auto& s : caller.Snapshots()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

TEST_F(League, ThreeBoardsShowTheSameStandings) {
  // The hub's own caller first, then each member's.
  for (const Board& b : boards_) {
    auto caller = Call(b, QuitCall());
    EXPECT_EQ(caller->StepsDone(), 7u) << b.name << ": " << caller->Screen().Row(3);
  }
  // The mailers carry the scores, the hub tosses, the standings come back.
  const std::vector<std::string> everybody = {"DENISE", "FARAH", "HUBERT"};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    bool done = true;
    for (const Board& b : boards_) {
      std::vector<std::string> names = Standing(b);
      std::sort(names.begin(), names.end());
      done = done && names == everybody;
    }
    if (done) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "hub " << Standing(Hub()).size() << ", den " << Standing(boards_[1]).size() << ", far "
        << Standing(boards_[2]).size() << " players";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // Each board's page and LEAGUE.ANS: the same players, boards and money,
  // row for row.
  std::vector<std::vector<std::string>> pages, bulletins;
  for (const Board& b : boards_) {
    auto caller = Call(b, LookCall());
    ASSERT_EQ(caller->StepsDone(), 9u) << b.name << ": " << caller->Screen().Row(19);
    const e2e::Snapshot* page = Snap(*caller, "league");
    ASSERT_NE(page, nullptr);
    std::ifstream in(b.dir + "/LEAGUE.ANS", std::ios::binary);
    testing_support::AnsiTerminal ansi(std::string((std::istreambuf_iterator<char>(in)), {}));
    std::vector<std::string> rows, ansiRows;
    for (int row = 4; row <= 20; ++row) {
      rows.push_back(page->Row(row));
      ansiRows.push_back(testing_support::ScreenRow(ansi.screen, row));
    }
    EXPECT_NE(rows[0].find(" 1). "), std::string::npos) << rows[0];
    EXPECT_EQ(ansiRows, rows) << b.name << ": LEAGUE.ANS is the page";
    pages.push_back(rows);
  }
  EXPECT_EQ(pages[1], pages[0]);
  EXPECT_EQ(pages[2], pages[0]);
}

}  // namespace
