// The league on the route the guide recommends for Debian's own binkd, as
// its unit runs it: each board's binkd runs with no exec line, as the
// mailer's user (Debian's ftn), with no new privileges, where the whole
// file system is read-only but its spool and its log. Each board's toss
// runs as velko-league@.path and velko-league@.timer start it, when the
// inbound changes and on a timer besides: velko-admin --as-door-user,
// started as root with no capability but what the switch to the door's
// user needs, where only the door directory and the spool are writable.
// The door runs as the door's user, in the mailer's group; the door
// directory is that user's, and the mailer may not write it.
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/league_boards.h"
#include "tests/support/confined.h"
#include "tests/support/other_user.h"

namespace {

namespace fs = std::filesystem;
using e2e::Board;
using testing_support::DoorUser;
using testing_support::MailerUser;
using testing_support::SharedGroup;

const e2e::User TheDoorsUser{{DoorUser, SharedGroup}};
const std::vector<std::string> ServiceEnvironment = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};

// The timer's two minutes, shortened for the test; the route must not
// need it often.
constexpr auto TimerEvery = std::chrono::seconds(3);
// A toss that has not ended by then has hung.
constexpr auto TossDeadline = std::chrono::seconds(60);

// What the path unit watches in the inbound (PathChanged=).
constexpr uint32_t PathChanged = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_MOVED_FROM | IN_MOVED_TO;

void MakeDirectory(const std::string& dir, uid_t owner, mode_t mode) {
  fs::create_directories(dir);
  ASSERT_EQ(chown(dir.c_str(), owner, SharedGroup), 0) << dir;
  ASSERT_EQ(chmod(dir.c_str(), mode), 0) << dir;
}

// The door's user's copy of a file, as the sysop installs it.
void InstallFile(const std::string& path, const std::string& bytes) {
  testing_support::TempDir::Write(path, bytes);
  ASSERT_EQ(chown(path.c_str(), DoorUser, SharedGroup), 0) << path;
}

// velko-league@.service's confinement: the door directory and the spool
// writable, root with the capabilities of the switch to the door's user
// alone, no new privileges.
testing_support::Confinement TossesConfinement(const Board& b) {
  return {{b.dir, b.spool}, {{CAP_SETUID, CAP_SETGID, CAP_DAC_READ_SEARCH}}};
}

// The one board's velko-league@.path and velko-league@.timer: a toss when
// the inbound changes, and TimerEvery after the last toss ended. What
// changes while a toss runs is not seen, as the path unit does not see it.
class TossService {
 public:
  struct Record {
    int byPath = 0, byTimer = 0, failed = 0;
    std::string firstFailure;
  };

  TossService(const Board& b, const std::string& output) : dir_(b.dir), output_(output) {
    confine_ = testing_support::Confine(TossesConfinement(b));
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watching_ = inotify_ >= 0 && inotify_add_watch(inotify_, b.inbound.c_str(), PathChanged) >= 0 &&
                pipe2(wake_, O_CLOEXEC) == 0;
    if (watching_) thread_ = std::thread([this] { Run(); });
  }
  ~TossService() {
    Stop();
    if (inotify_ >= 0) close(inotify_);
  }
  bool Watching() const { return watching_; }

  Record Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      (void)!write(wake_[1], "x", 1);
      thread_.join();
      close(wake_[0]);
      close(wake_[1]);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    return record_;
  }

 private:
  void Run() {
    auto last = std::chrono::steady_clock::now();
    while (!stop_) {
      auto due = last + TimerEvery;
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int ready = poll(fds, 2, static_cast<int>(std::max<long>(0, wait.count())));
      if (stop_) break;
      const bool byPath = ready > 0 && (fds[0].revents & POLLIN) != 0;
      if (ready != 0 && !byPath) continue;
      Drain();
      Toss(byPath);
      Drain();
      last = std::chrono::steady_clock::now();
    }
  }

  void Drain() {
    alignas(inotify_event) char buffer[4096];
    while (read(inotify_, buffer, sizeof buffer) > 0) {
    }
  }

  void Toss(bool byPath) {
    testing_support::Launch toss;
    toss.program = VELKO_ADMIN_BINARY;
    toss.args = {"--as-door-user", "-d", dir_, "league", "toss"};
    toss.environment = ServiceEnvironment;
    toss.inChild = confine_;
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    testing_support::Child child;
    child.Start(toss, {in, out, out});
    close(in);
    close(out);
    const auto deadline = std::chrono::steady_clock::now() + TossDeadline;
    while (child.Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child.Kill();
    std::lock_guard<std::mutex> hold(mutex_);
    ++(byPath ? record_.byPath : record_.byTimer);
    if (!child.Status().Clean() && record_.failed++ == 0) record_.firstFailure = child.Status().Text();
  }

  std::string dir_, output_;
  std::function<int()> confine_;
  int inotify_ = -1;
  int wake_[2] = {-1, -1};
  bool watching_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  Record record_;
};

// Whether, confined so, user may write the confinement's writable
// directories and finds the others read-only (whatever their modes say):
// 0 when so, else the number (from 1) of the directory that was not.
int WritesOnly(const testing_support::Confinement& confinement, uid_t user, const std::vector<std::string>& readOnly) {
  std::vector<std::string> probes;
  for (const std::string& dir : confinement.writable) probes.push_back(dir + "/.probe");
  for (const std::string& dir : readOnly) probes.push_back(dir + "/.probe");
  const size_t writable = confinement.writable.size();
  return testing_support::RunConfined(confinement, user, SharedGroup, [&] {
    for (size_t i = 0; i < probes.size(); ++i) {
      const bool made = mkdir(probes[i].c_str(), 0700) == 0;
      if (made) rmdir(probes[i].c_str());
      if (i < writable ? !made : made || errno != EROFS) return static_cast<int>(i) + 1;
    }
    return 0;
  });
}

// A line of /proc/PID/status ("NoNewPrivs", "Uid", "CapBnd"...): its value.
std::string StatusLine(const std::string& status, const std::string& key) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + ":\t", 0) == 0) return line.substr(key.size() + 2);
  }
  return "";
}

// /proc/self/status as a program sees it, confined so.
std::string ConfinedStatus(const testing_support::Confinement& confinement) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  testing_support::Launch cat;
  cat.program = "/bin/cat";
  cat.args = {"/proc/self/status"};
  cat.inChild = testing_support::Confine(confinement);
  testing_support::Child child;
  child.Start(cat, {-1, out[1], -1});
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  child.Running(true);
  return text;
}

class LeagueOnDebiansBinkd : public e2e::LeagueBoards {
 protected:
  void SetUp() override {
    if (access(e2e::Binkd, X_OK) != 0) GTEST_SKIP() << "binkd is not installed (tools/install-test-deps installs it)";
    if (std::string why = testing_support::ConfinementRefused(); !why.empty()) GTEST_SKIP() << why;
    // The users of the boards pass through the test's directory.
    ASSERT_EQ(chmod(temp_.Path().c_str(), 0755), 0);
    NameBoards();
    for (Board& b : boards_) ASSERT_NO_FATAL_FAILURE(MakeBoard(b));
    for (Board& b : boards_) {
      WriteBinkdConfig(b, DebiansLines());
      ASSERT_EQ(chmod(b.config.c_str(), 0644), 0);
    }
    ASSERT_NO_FATAL_FAILURE(JoinLeague(TheDoorsUser));
    for (Board& b : boards_) {
      // The mailer may write its spool and its log, nothing else; the toss
      // the door directory and the spool.
      ASSERT_EQ(WritesOnly(MailersConfinement(b), MailerUser, {b.dir, temp_.File(b.tag)}), 0) << b.name;
      ASSERT_EQ(WritesOnly(TossesConfinement(b), 0, {temp_.File(b.tag), temp_.File(b.tag) + "/log"}), 0) << b.name;
      testing_support::Launch binkd;
      binkd.program = e2e::Binkd;
      binkd.args = {b.config, "-q", "-C"};  // as Debian's unit starts it
      binkd.environment = ServiceEnvironment;
      binkd.user = {MailerUser, SharedGroup};
      binkd.inChild = testing_support::Confine(MailersConfinement(b));
      ASSERT_NO_FATAL_FAILURE(StartBinkd(b, binkd));
    }
    // binkd as Debian's unit runs it, the toss as velko-league@.service.
    for (Board& b : boards_) {
      const std::string proc = "/proc/" + std::to_string(b.binkd->Pid()) + "/status";
      std::string binkd = testing_support::TempDir::Read(proc);
      // Once it is binkd: the child may not have reached its exec yet.
      for (int tries = 0; StatusLine(binkd, "Name") != "binkd" && tries < 500; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        binkd = testing_support::TempDir::Read(proc);
      }
      EXPECT_EQ(StatusLine(binkd, "Uid").substr(0, 6), std::to_string(MailerUser) + "\t") << b.name;
      EXPECT_EQ(StatusLine(binkd, "NoNewPrivs"), "1") << b.name;
    }
    const std::string toss = ConfinedStatus(TossesConfinement(boards_[0]));
    EXPECT_EQ(StatusLine(toss, "NoNewPrivs"), "1");
    char bounding[32];
    std::snprintf(bounding, sizeof bounding, "%016llx",
                  1ULL << CAP_SETUID | 1ULL << CAP_SETGID | 1ULL << CAP_DAC_READ_SEARCH);
    EXPECT_EQ(StatusLine(toss, "CapBnd"), bounding);
    EXPECT_EQ(StatusLine(toss, "CapEff"), bounding);
    for (Board& b : boards_) {
      services_.push_back(std::make_unique<TossService>(b, temp_.File(b.tag) + "/toss.out"));
      ASSERT_TRUE(services_.back()->Watching()) << b.name << ": the inbound cannot be watched";
    }
  }

  void TearDown() override {
    services_.clear();
    LeagueBoards::TearDown();
  }

  // As the guide lays out a board: the door's directory, its user's; the
  // package's spool, the mailer's, where its inbound and outbound are made
  // the group's (set-group-ID) and the league's directories made so; the
  // mailer's log; its configuration, root's.
  void MakeBoard(Board& b) {
    const std::string root = temp_.File(b.tag);
    b.dir = root + "/door";
    b.spool = root + "/ftn";
    b.inbound = b.spool + "/inb";
    b.insecure = b.spool + "/insecure";
    b.outbound = b.spool + "/outb";
    b.log = root + "/log/binkd.log";
    b.config = root + "/binkd.cfg";
    fs::create_directories(root);
    ASSERT_NO_FATAL_FAILURE(MakeDirectory(b.dir, DoorUser, 0750));
    ASSERT_NO_FATAL_FAILURE(MakeDirectory(b.spool, MailerUser, 0755));
    for (const std::string& d : {b.inbound, b.outbound, b.insecure, b.spool + "/league.out", b.spool + "/bad"}) {
      ASSERT_NO_FATAL_FAILURE(MakeDirectory(d, MailerUser, 02775));
    }
    // The outbound of another zone it sends to: the hub's for Far Away, Far
    // Away's for the hub.
    for (const Board& other : boards_) {
      if (other.Zone() != b.Zone() && (IsHub(b) || IsHub(other))) {
        ASSERT_NO_FATAL_FAILURE(MakeDirectory(b.OutboundOf(other), MailerUser, 02775));
      }
    }
    ASSERT_NO_FATAL_FAILURE(MakeDirectory(root + "/log", MailerUser, 0750));
    ASSERT_NO_FATAL_FAILURE(InstallFile(b.dir + "/VELKO.CFG", "Board " + b.name + "\r\nSam Sysop\r\n\r\n2\r\n"));
    ASSERT_NO_FATAL_FAILURE(InstallFile(b.dir + "/TAVVOL.ANS", testing_support::TempDir::Read(e2e::DataPath("TAVVOL.ANS"))));
  }

  // The lines of Debian's sample that shape a session, as it has them: no
  // temporary inbound (partial files lie in the inbound), old busy flags
  // and partial files removed, retries held.
  static std::string DebiansLines() {
    return "try 10\nhold 10m\nsend-if-pwd\nminfree 2048\nminfree-nonsecure 2048\nkill-dup-partial-files\n"
           "kill-old-partial-files 1d\nkill-old-bsy 12h\nprescan\n";
  }

  testing_support::Confinement MailersConfinement(const Board& b) const {
    return {{b.spool, temp_.File(b.tag) + "/log"}, std::nullopt};
  }

  // Everything a mailer was given to send it has sent and deleted: no flow
  // file in any outbound, no packet in the league's spool.
  bool MailersDone() const {
    for (const Board& b : boards_) {
      for (const auto& e : fs::recursive_directory_iterator(b.spool)) {
        const std::string name = e.path().filename().string();
        const std::string parent = e.path().parent_path().filename().string();
        bool flow = name.size() > 4 && name.compare(name.size() - 2, 2, "lo") == 0 && name[name.size() - 4] == '.';
        bool packet = parent == "league.out" && name[0] != '.' && e.is_regular_file();
        if (flow || packet) return false;
      }
    }
    return true;
  }

  // The names under dir that root owns.
  static std::vector<std::string> RootsFiles(const std::string& dir) {
    std::vector<std::string> roots;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      struct stat st;
      if (lstat(e.path().c_str(), &st) == 0 && st.st_uid == 0) roots.push_back(e.path().string());
    }
    return roots;
  }

  std::vector<std::unique_ptr<TossService>> services_;
};

TEST_F(LeagueOnDebiansBinkd, ThreeBoardsShowTheSameStandings) {
  PlayAndWaitForStandings(TheDoorsUser);
  if (!HasFatalFailure()) {
    // What binkd sent it could delete: the spool's directories are the group's.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!MailersDone() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(MailersDone()) << "a flow file or a packet is left in a spool";
    ExpectTheSamePages(TheDoorsUser);
  }
  // Whatever went wrong above, how the tosses and the mailers did.

  int byPath = 0;
  for (size_t i = 0; i < boards_.size(); ++i) {
    const Board& b = boards_[i];
    TossService::Record tosses = services_[i]->Stop();
    byPath += tosses.byPath;
    EXPECT_EQ(tosses.failed, 0) << b.name << ", the first: " << tosses.firstFailure << "\n" << testing_support::TempDir::Read(temp_.File(b.tag) + "/toss.out");
    // binkd had no business in the door directory, and no right it lacked.
    std::istringstream log(testing_support::TempDir::Read(b.log));
    for (std::string line; std::getline(log, line);) {
      EXPECT_EQ(line.find(b.dir), std::string::npos) << b.name << ": " << line;
      EXPECT_EQ(line.find("Permission denied"), std::string::npos) << b.name << ": " << line;
      EXPECT_EQ(line.find("Read-only file system"), std::string::npos) << b.name << ": " << line;
    }
    // Every toss worked as the door's user.
    EXPECT_EQ(RootsFiles(b.dir), std::vector<std::string>{}) << b.name;
    EXPECT_EQ(RootsFiles(b.spool), std::vector<std::string>{}) << b.name;
  }
  // The path unit's way, not the timer's alone, took what arrived.
  EXPECT_GT(byPath, 0);
}

}  // namespace
