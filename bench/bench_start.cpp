// The start of a call: the built door started as a BBS starts it, in a
// node's directory with the data files of earlier calls, the caller on a
// pseudo-terminal, timed from the fork to the first byte of the title on
// the caller's side. Its peer is bench/peers/start_peer.c, the least a
// door can do before its title (read DOOR.SYS, send TAVVOL.ANS), started
// the same way from the same directory; the two take turns, so each pair
// of figures comes from the same minutes. Measured idle, then beside busy
// nodes this program runs itself: scripted callers betting as fast as the
// door answers, on the same data files. With strace installed, the system
// calls each makes before that first byte are counted too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_table.h"
#include "tests/support/door_sys.h"
#include "tests/support/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Runs = 41;          // starts of each, idle and loaded; the median is shown
constexpr int BusyNodeCount = 8;  // the load: nodes in calls on the same files
constexpr int WarmUpMs = 1500;    // the busy nodes' first calls under way
constexpr int WholeCallEvery = 50;// of a busy node's calls; the others hang up at the title
constexpr int LoadedGapMs = 25;   // between two pairs of starts beside them
constexpr double IdleRatio = 1.3;    // target, door over peer, idle
constexpr double LoadedRatio = 2.0;  // the same beside the busy nodes

// The first byte of the sample title's art (code page 437's corner).
constexpr char TitleCorner[] = "\xC9";

std::string DoorBinary = VELKO_BINARY;
std::string PeerBinary = VELKO_START_PEER;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

double MsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// One start: the program on a new pseudo-terminal in dir; the time from
// the fork to its first byte on the caller's side. Then the caller hangs
// up and the program is waited for.
double FirstByteMs(const std::string& dir, const std::vector<std::string>& argv) {
  testing_support::PtyProcess::Options options;
  options.launch = {argv[0], {argv.begin() + 1, argv.end()}, dir, std::nullopt};
  int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  options.errors = testing_support::PtyProcess::Errors::Fd;
  options.errorsFd = quiet;
  testing_support::PtyProcess pty(options);
  close(quiet);
  if (!pty.Started()) Fail("openpty or fork");
  // The title's first byte: the top left corner of TAVVOL.ANS's frame,
  // whatever came before it.
  std::string output;
  double ms = 0;
  while (output.find(TitleCorner) == std::string::npos) {
    pollfd p{pty.Master(), POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) Fail(argv[0] + " sent no title");
    ms = MsSince(pty.StartTime());
    char bytes[4096];
    ssize_t n = read(pty.Master(), bytes, sizeof bytes);
    if (n <= 0) Fail(argv[0] + " hung up first");
    output.append(bytes, static_cast<size_t>(n));
  }
  pty.HangUp();
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (pty.Program().Running()) {
    if (Clock::now() > deadline) {
      pty.Program().Kill();
      break;
    }
    usleep(500);
  }
  return ms;
}

// The node's directory: the configuration, the drop file, the title art,
// and the data files of a first call.
struct Node {
  Node() {
    bench::WriteFile(dir.File("VELKO.CFG"), "Bench BBS\r\nSam Sysop\r\n\r\n2\r\n");
    bench::WriteFile(dir.File("DOOR.SYS"), testing_support::DoorSys("GR", 60));
    bench::WriteFile(dir.File("TAVVOL.ANS"), bench::ReadFile(VELKO_SOURCE_DIR "/examples/TAVVOL.ANS"));
    FirstByteMs(dir.Path(), Door());
  }
  std::vector<std::string> Door() const { return {DoorBinary, "VELKO.CFG"}; }
  std::vector<std::string> Peer() const { return {PeerBinary}; }
  bench::TempDir dir;
};

struct Pair {
  double door = 0, peer = 0;      // medians, ms
  double door90 = 0, peer90 = 0;  // the 90th percentiles
};

// Door and peer by turns, gapMs apart (so that the starts beside the busy
// nodes sample their calls all through).
Pair TakeTurns(const Node& node, int gapMs) {
  std::vector<double> door, peer;
  for (int run = 0; run < Runs; ++run) {
    if (gapMs > 0) usleep(static_cast<useconds_t>(gapMs) * 1000);
    door.push_back(FirstByteMs(node.dir.Path(), node.Door()));
    peer.push_back(FirstByteMs(node.dir.Path(), node.Peer()));
  }
  return {Percentile(door, 0.5), Percentile(peer, 0.5), Percentile(door, 0.9), Percentile(peer, 0.9)};
}

// One call of a busy node, played as fast as the door answers: ENTER at
// every wait for it, two bets of 1 on card 1, no to every offer, Q, and
// the hang-up at the goodbye; or, short, the hang-up at the title. A call
// that stops answering is killed.
bool BusyCall(const std::string& data, const std::string& config, bool whole) {
  testing_support::PtyProcess::Options options;
  options.launch = {DoorBinary, {config}, data, std::nullopt};
  int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  options.errors = testing_support::PtyProcess::Errors::Fd;
  options.errorsFd = quiet;
  testing_support::PtyProcess pty(options);
  close(quiet);
  if (!pty.Started()) return false;
  struct Answer {
    const char* seen;
    const char* sent;  // nullptr: hang up
  };
  static const Answer Answers[] = {
      {"Enter Amount to Gamble", "1\r"}, {"Select the Card", "1"}, {"Do ya go for it", "N"},
      {"(Y/n)", "N"}, {"ENTER", "\r"}, {"EnTeR", "\r"}, {"See You Tomorrow", nullptr},
  };
  std::string out;
  size_t mark = 0;
  int bets = 0;
  bool done = false, clean = false;
  while (!done) {
    pollfd p{pty.Master(), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buffer[8192];
    ssize_t n = read(pty.Master(), buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    // The newest prompt since the last answer is the one waiting.
    const Answer* newest = nullptr;
    size_t at = 0;
    for (const Answer& a : Answers) {
      size_t found = out.rfind(a.seen);
      if (found != std::string::npos && found >= mark && (newest == nullptr || found > at)) {
        newest = &a;
        at = found;
      }
    }
    if (newest == nullptr) continue;
    mark = out.size();
    if (newest->sent == nullptr || !whole) {
      done = clean = true;
      break;
    }
    std::string sent = newest->sent;
    if (sent == "1\r" && bets++ >= 2) sent = "Q\r";
    if (write(pty.Master(), sent.data(), sent.size()) < 0) break;
  }
  pty.HangUp();
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (pty.Program().Running()) {
    if (Clock::now() > deadline) {
      pty.Program().Kill();
      return false;
    }
    usleep(1000);
  }
  return clean;
}

// Nodes 2 to 9 of the same BBS: each makes calls one after another on the
// node's data files, a new player each call, most of them hanging up at
// the title and every WholeCallEvery-th played to its end, until told to
// stop (the call under way is played out).
class BusyNodes {
 public:
  explicit BusyNodes(const std::string& data) : data_(data) {
    for (int n = 2; n < 2 + BusyNodeCount; ++n) {
      std::string drop = data + "/node" + std::to_string(n);
      mkdir(drop.c_str(), 0755);
      bench::WriteFile(data + "/BUSY" + std::to_string(n) + ".CFG",
                       "Bench BBS\r\nSam Sysop\r\n" + drop + "/\r\n2\r\n");
    }
    for (int n = 2; n < 2 + BusyNodeCount; ++n) threads_.emplace_back([this, n] { Run(n); });
  }
  ~BusyNodes() { Stop(); }
  BusyNodes(const BusyNodes&) = delete;
  BusyNodes& operator=(const BusyNodes&) = delete;

  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  long Calls() const { return calls_; }
  long Failed() const { return failed_; }

 private:
  void Run(int node) {
    for (int call = 1; !stop_; ++call) {
      std::string name = "BUSY " + std::to_string(node) + "-" + std::to_string(call);
      std::string doorSys = testing_support::DoorSys("GR", 60);
      doorSys.replace(doorSys.find("JOHN SMITH"), 10, name);
      bench::WriteFile(data_ + "/node" + std::to_string(node) + "/DOOR.SYS", doorSys);
      if (!BusyCall(data_, "BUSY" + std::to_string(node) + ".CFG", call % WholeCallEvery == 0)) ++failed_;
      ++calls_;
    }
  }

  std::string data_;
  std::atomic<bool> stop_{false};
  std::atomic<long> calls_{0}, failed_{0};
  std::vector<std::thread> threads_;
};

// The system calls before the first write to the caller, from strace's
// log of one start; -1 without strace.
long CallsBeforeFirstByte(const Node& node, const std::vector<std::string>& argv, const std::string& log) {
  if (access("/usr/bin/strace", X_OK) != 0) return -1;
  std::vector<std::string> traced = {"/usr/bin/strace", "-qq", "-o", log, "--"};
  traced.insert(traced.end(), argv.begin(), argv.end());
  FirstByteMs(node.dir.Path(), traced);
  std::ifstream in(log);
  std::string line;
  long calls = 0;
  while (std::getline(in, line)) {
    if (line.rfind("write(1,", 0) == 0) return calls;
    ++calls;
  }
  return -1;
}

std::string Calls(long n) { return n < 0 ? "no strace" : std::to_string(n); }

void Row(const char* when, const Pair& pair, double target) {
  double ratio = pair.door / pair.peer;
  bench::PrintRow({bench::Format("Start of a call to the title's first byte, %s, median of %d", when, Runs),
                   bench::Format("%.2f ms", pair.door),
                   bench::Format("start_peer %.2f ms (%.2f x)", pair.peer, ratio),
                   bench::Format("<= %.1f x start_peer", target), bench::Check(ratio <= target)});
}

}  // namespace

// Options: --rows (no header), --door PATH (another build of the door
// against the same peer).
int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--door") DoorBinary = argv[i + 1];
  }
  try {
    bench::StartTable(argc, argv);
    Node node;
    long doorCalls = CallsBeforeFirstByte(node, node.Door(), node.dir.File("door.strace"));
    long peerCalls = CallsBeforeFirstByte(node, node.Peer(), node.dir.File("peer.strace"));
    Pair idle = TakeTurns(node, 10);
    Pair loaded;
    long calls = 0, failed = 0;
    {
      BusyNodes busy(node.dir.Path());
      usleep(WarmUpMs * 1000);
      loaded = TakeTurns(node, LoadedGapMs);
      busy.Stop();
      calls = busy.Calls();
      failed = busy.Failed();
    }
    std::fprintf(stderr,
                 "start: idle door %.3f ms (p90 %.3f), peer %.3f ms (p90 %.3f); beside %d busy nodes door %.3f ms (p90 %.3f), "
                 "peer %.3f ms (p90 %.3f) "
                 "(%ld calls, %ld that did not go as scripted); system calls before the first "
                 "byte: door %ld, peer %ld\n",
                 idle.door, idle.door90, idle.peer, idle.peer90, BusyNodeCount, loaded.door, loaded.door90, loaded.peer,
                 loaded.peer90, calls, failed, doorCalls, peerCalls);
    Row("idle", idle, IdleRatio);
    Row(bench::Format("beside %d busy nodes", BusyNodeCount).c_str(), loaded, LoadedRatio);
    bench::PrintRow({"System calls from the start to the title's first byte (strace)", Calls(doorCalls),
                     "start_peer " + Calls(peerCalls), "-", bench::Verdict::None});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_start: %s\n", e.what());
    return 1;
  }
  return 0;
}
