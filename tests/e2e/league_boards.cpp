/*
 * Sets up a league of three boards, has a player call each one, and checks that scores passed
 * between their mailers end in the same standings. The steps share boards_ and build on one
 * another: NameBoards fills it, the derived fixture adds the directories, then JoinLeague and
 * WriteBinkdConfig read ports, paths and keys from it before StartBinkd launches a daemon per
 * board. PlayAndWaitForStandings must succeed before ExpectTheSamePages, which compares pages only
 * the exchanged standings can make equal.
 */
#include "tests/e2e/league_boards.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "league/data.h"
#include "tests/support/bulletins.h"
#include "tests/support/screen_text.h"

namespace e2e {

namespace {

// Goes into every node line, so both ends of a link hold the same one.
constexpr char SessionPassword[] = "Tavro-7";

// A loopback port nothing listens on now.
int FreePort() {
  // The zeroed address asks for port 0, which has the kernel choose; getsockname then tells which
  // port it chose.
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

bool OnLeaguePage(const CallerScreen& s) {
  return s.RowHas(2, "TAVRO's League") && s.RowHas(23, " Hit [ENTER] ") && s.CursorRow() == 24;
}

// Quit at once; the league page after the rankings.
std::vector<ScreenCaller::Step> QuitCall() {
  std::vector<ScreenCaller::Step> steps = ShortCall("Q\r");
  // Goes in at index 4, making the seven steps that PlayAndWaitForStandings counts.
  steps.insert(steps.begin() + 4, ScreenCaller::Step{"league after rankings", OnLeaguePage, {"x"}});
  return steps;
}

// L at the amount prompt, ENTER back, then quit.
std::vector<ScreenCaller::Step> LookCall() {
  std::vector<ScreenCaller::Step> steps = QuitCall();
  // Step 2 answers the amount prompt, so its Q becomes L and the Q moves to the step inserted at
  // index 4. The two insertions push the page after the rankings from index 4 to 6 and bring the
  // count to nine.
  steps[2].writes = {"L\r"};
  steps.insert(steps.begin() + 3, ScreenCaller::Step{"league", OnLeaguePage, {"\r"}});
  steps.insert(steps.begin() + 4, ScreenCaller::Step{"back at the amount", AtAmount, {"Q\r"}});
  return steps;
}

// The first snapshot of that name, or null when there is none.
const Snapshot* Snap(const ScreenCaller& caller, const std::string& name) {
  for (const auto& s : caller.Snapshots()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace

std::string Board::OutboundOf(const Board& other) const {
  if (other.Zone() == Zone()) return outbound;
  char zone[8];
  // The zone in hexadecimal, at least three digits: zone 2 gives ".002", zone 26 would give
  // ".01a".
  std::snprintf(zone, sizeof zone, ".%03x", std::stoi(other.Zone()));
  return outbound + zone;
}

void LeagueBoards::TearDown() {
  // binkd ends its session and client managers itself on SIGTERM.
  for (Board& b : boards_) {
    // A setup that stopped early leaves boards without a binkd. The check on the pid matters too:
    // kill with 0 or a negative number signals whole groups of processes.
    if (!b.binkd || b.binkd->Pid() <= 0) continue;
    kill(b.binkd->Pid(), SIGTERM);
    b.binkd->Running(true);
  }
}

void LeagueBoards::NameBoards() {
  // The hub must stay first, since Hub and IsHub go by position 0.
  const struct {
    const char *tag, *name, *address, *player;
  } three[] = {{"hub", "Hub Central", "1:100/1", "HUBERT"},
               {"den", "The Gamblers Den", "1:100/2", "DENISE"},
               {"far", "Far Away BBS", "2:5/7", "FARAH"}};
  for (const auto& t : three) {
    Board b;
    b.tag = t.tag;
    b.name = t.name;
    b.address = t.address;
    b.player = t.player;
    b.port = FreePort();
    boards_.push_back(std::move(b));
  }
}

std::string LeagueBoards::Admin(const Board& b, std::vector<std::string> words, const User& user) {
  // Taken before -d goes in front, so a failure reads "league create" and not "-d" and a path.
  const std::string what = words.size() > 1 ? words[0] + " " + words[1] : words[0];
  words.insert(words.begin(), {"-d", b.dir});
  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  testing_support::Child admin;
  admin.Start({VELKO_ADMIN_BINARY, words, "", std::nullopt, user}, {devNull, out[1], devNull});
  // While this process holds the write end open, the read below never meets the end of the output.
  close(out[1]);
  close(devNull);
  std::string text;
  char buffer[4096];
  // Read to the end before waiting: a child that fills the pipe blocks until someone empties it.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  admin.Running(true);
  EXPECT_TRUE(admin.Status().Clean()) << what << " on " << b.name << ": " << admin.Status().Text();
  return text;
}

void LeagueBoards::JoinLeague(const User& user) {
  Board& hub = Hub();
  // The hub goes first because each join below passes its key. Only the first 64 characters of the
  // output are kept as the key, which drops the line's end and whatever follows.
  hub.key = Admin(hub, {"league", "create", "TAVRO's League", hub.address, hub.name, hub.outbound, hub.inbound}, user)
                .substr(0, 64);
  for (size_t k = 1; k < boards_.size(); ++k) {
    Board& b = boards_[k];
    b.key = Admin(b,
                  {"league", "join", "TAVRO's League", b.address, b.name, hub.address, hub.key, b.outbound,
                   b.inbound},
                  user)
                .substr(0, 64);
    Admin(hub, {"league", "add", b.address, b.key, b.name}, user);
  }
}

void LeagueBoards::WriteBinkdConfig(const Board& b, const std::string& more) {
  std::string cfg = "domain fidonet " + b.outbound + " " + b.Zone() + "\n" + "address " + b.address + "@fidonet\n" +
                    "sysname \"" + b.name + "\"\nsysop \"Sam Sysop\"\nlocation \"Here\"\nnodeinfo 115200,TCP,BINKP\n" +
                    "iport " + std::to_string(b.port) + "\n" + "inbound " + b.inbound + "\n" +
                    "inbound-nonsecure " + b.insecure + "\n" + "log " + b.log + "\nloglevel 4\nconlog 0\n" +
                    "call-delay 1\nrescan-delay 1\n";
  for (const Board& other : boards_) {
    // Leaves out the board itself and any pair of members: the hub gets two node lines, each
    // member one, so mail between members has to pass through the hub.
    if (&other == &b || (!IsHub(b) && !IsHub(other))) continue;
    cfg += "node " + other.address + "@fidonet 127.0.0.1:" + std::to_string(other.port) + " " + SessionPassword + "\n";
  }
  testing_support::TempDir::Write(b.config, cfg + more);
}

void LeagueBoards::StartBinkd(Board& b, const testing_support::Launch& launch) {
  // Beside the log: a log at "x/log/binkd.log" gives "x/log/binkd.out".
  const std::string output = b.log.substr(0, b.log.rfind('/')) + "/binkd.out";
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  b.binkd = std::make_unique<testing_support::Child>();
  ASSERT_TRUE(b.binkd->Start(launch, {in, out, out})) << b.name;
  close(in);
  close(out);
}

std::shared_ptr<ScreenCaller> LeagueBoards::Call(const Board& b, std::vector<ScreenCaller::Step> steps,
                                                  const User& user) {
  const std::string dropFile = b.dir + "/DOOR.SYS";
  // Written anew for each call, and given to the user the door will run as.
  testing_support::TempDir::Write(dropFile, DoorSys("COM1:", b.player));
  if (user) {
    EXPECT_EQ(chown(dropFile.c_str(), user->first, user->second), 0);
  }
  auto caller = std::make_shared<ScreenCaller>(std::move(steps));
  testing_support::RunOptions options = CallerRun(b.dir, caller);
  options.user = user;
  testing_support::RunResult r = testing_support::RunDoor(options);
  EXPECT_EQ(r.status, 0);
  return caller;
}

std::vector<std::string> LeagueBoards::Standing(const Board& b) const {
  league::Result<league::DataRead> read = league::DecodeData(testing_support::TempDir::Read(b.dir + "/LEAGUE.DAT"));
  std::vector<std::string> names;
  // Data that does not decode, or holds no standings yet, gives an empty list, which the waiting
  // loop takes as not arrived.
  if (read.value && read.value->data.standings) {
    for (const auto& p : read.value->data.standings->players) names.push_back(p.name);
  }
  return names;
}

void LeagueBoards::PlayAndWaitForStandings(const User& user) {
  for (const Board& b : boards_) {
    auto caller = Call(b, QuitCall(), user);
    EXPECT_EQ(caller->StepsDone(), 7u) << b.name << ": " << caller->Screen().Row(3);
  }
  // The mailers carry the scores, the hub tosses, the standings come back.
  const std::vector<std::string> everybody = {"DENISE", "FARAH", "HUBERT"};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    bool done = true;
    for (const Board& b : boards_) {
      std::vector<std::string> names = Standing(b);
      // The standings come in their own order, so they are sorted to match the alphabetical list.
      // A missing, extra or doubled name keeps the board waiting.
      std::sort(names.begin(), names.end());
      done = done && names == everybody;
    }
    if (done) break;
    // Tested only after a look that found something missing, so standings that arrive just before
    // the deadline still pass.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "hub " << Standing(boards_[0]).size() << ", den " << Standing(boards_[1]).size() << ", far "
        << Standing(boards_[2]).size() << " players";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

void LeagueBoards::ExpectTheSamePages(const User& user) {
  std::vector<std::vector<std::string>> pages;
  for (const Board& b : boards_) {
    auto caller = Call(b, LookCall(), user);
    ASSERT_EQ(caller->StepsDone(), 9u) << b.name << ": " << caller->Screen().Row(19);
    const Snapshot* page = Snap(*caller, "league");
    ASSERT_NE(page, nullptr);
    testing_support::AnsiTerminal ansi(testing_support::TempDir::Read(b.dir + "/LEAGUE.ANS"));
    std::vector<std::string> rows, ansiRows;
    // The 17 rows between the title on row 2 and the prompt on row 23.
    for (int row = 4; row <= 20; ++row) {
      rows.push_back(page->Row(row));
      ansiRows.push_back(testing_support::ScreenRow(ansi.screen, row));
    }
    // Row 4 must hold the first place; otherwise three equally empty pages would pass the
    // comparisons.
    EXPECT_NE(rows[0].find(" 1). "), std::string::npos) << rows[0];
    EXPECT_EQ(ansiRows, rows) << b.name << ": LEAGUE.ANS is the page";
    pages.push_back(rows);
  }
  // All three pages are there by now, as a failed ASSERT in the loop returns early.
  EXPECT_EQ(pages[1], pages[0]);
  EXPECT_EQ(pages[2], pages[0]);
}

}  // namespace e2e
