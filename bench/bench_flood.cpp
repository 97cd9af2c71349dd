// The echoing flood: keys pasted where the door echoes them, beside a peer
// (bench/peers/echo_peer.cpp) that reads the same bytes on the same kind of
// line and writes the same echoes, a block at a time. The built door runs
// as a BBS runs it, the caller on a pseudo-terminal and the bench as the
// BBS on the master side, which writes the flood as fast as the line takes
// it and reads every echo meanwhile. Where: the amount prompt ("5" and
// backspace pairs, each echoed), the same with a sysop console attached
// (which is shown every change), the card prompt (blanks and ESCs, which
// it ignores), the chat (the caller's pairs, the sysop console attached),
// the sysop console (the sysop pastes the pairs into an attached console)
// and local mode (the sysop's own terminal). Each flood
// ends in a "Z" (a "1" at the card prompt), whose echo tells that every
// key before it was taken. Figures: the processor time of the door per MB
// of the flood (schedstat, nanoseconds), and the MB a second from the
// first byte written to the last echo read; MB are 10^6 bytes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_table.h"
#include "platform/console/console_protocol.h"
#include "tests/support/door_sys.h"
#include "tests/support/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

double FloodMb = 8;  // pasted in each round (--mb)
constexpr int Rounds = 5;              // the door and the peer by turns; the median is shown
constexpr double CpuTarget = 3;        // the door's CPU per MB against the peer's, at most
constexpr double RateTarget = 0.3;     // the door's MB a second against the peer's, at least
constexpr int StallMs = 20000;         // a flood that moves no byte this long has failed
constexpr size_t ReadChunk = 65536;

std::string DoorBinary = VELKO_BINARY;
const std::string PeerBinary = ECHO_PEER_BINARY;

const std::string Rubout = "\x1b[D \x1b[D";  // the door's echo of a backspace

double MsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

uint64_t CpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  if (!(in >> ns)) Fail("no schedstat for process " + std::to_string(pid));
  return ns;
}

// A field of /proc/PID/io (syscr, syscw: read and write calls) or
// /proc/PID/status (voluntary_ctxt_switches: the times it slept), for the
// working notes.
long ProcField(pid_t pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

struct Calls {
  long reads = 0, writes = 0, sleeps = 0;
  long userTicks = 0, systemTicks = 0;  // utime and stime of /proc/PID/stat
};

Calls ReadCalls(pid_t pid) {
  Calls calls{ProcField(pid, "io", "syscr"), ProcField(pid, "io", "syscw"),
              ProcField(pid, "status", "voluntary_ctxt_switches")};
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: utime is the 12th.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i == 12) calls.userTicks = std::stol(field);
    if (i == 13) calls.systemTicks = std::stol(field);
  }
  return calls;
}

// A program on the slave side of a pseudo-terminal, read and written here
// as the BBS on the master side.
class Caller {
 public:
  Caller(const std::string& dir, const std::vector<std::string>& argv, bool raw) : pty_(Options(dir, argv, raw)) {
    if (!pty_.Started()) Fail("openpty or fork");
  }
  pid_t Pid() const { return pty_.Pid(); }
  int Master() const { return pty_.Master(); }
  std::string out;

  // Reads what is there within timeoutMs; false on a timeout.
  bool ReadSome(int timeoutMs) {
    pollfd p{Master(), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    return Read();
  }
  // One read of what is there; false when nothing was.
  bool Read() {
    char buffer[ReadChunk];
    ssize_t n = read(Master(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) Fail("the program on the line ended");
    out.append(buffer, static_cast<size_t>(n));
    return true;
  }
  void WaitFor(std::string_view text, size_t from, int timeoutMs = 10000) {
    auto start = Clock::now();
    while (out.find(text, from) == std::string::npos) {
      if (MsSince(start) > timeoutMs) Fail("no \"" + std::string(text) + "\" on the line");
      ReadSome(50);
    }
  }
  void ReadUntilQuiet(int quietMs) {
    auto start = Clock::now();
    while (MsSince(start) < 10000 && ReadSome(quietMs)) {
    }
  }
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(Master(), bytes.data(), bytes.size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        ReadSome(10);
        continue;
      }
      if (n <= 0) Fail("write to the pseudo-terminal");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  static testing_support::PtyProcess::Options Options(const std::string& dir, const std::vector<std::string>& argv,
                                                      bool raw) {
    testing_support::PtyProcess::Options options;
    options.launch = {argv[0], {argv.begin() + 1, argv.end()}, dir, std::nullopt};
    options.raw = raw;
    options.errors = testing_support::PtyProcess::Errors::Fd;
    options.errorsFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return options;
  }
  testing_support::PtyProcess pty_;
};

// A sysop console on the node's socket, speaking velko-console's frames;
// what the door draws on it is read and thrown away.
class Console {
 public:
  explicit Console(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof addr.sun_path) Fail("console socket");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Fail("connect to " + path);
  }
  ~Console() { close(fd_); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  int Fd() const { return fd_; }
  size_t received = 0;
  void Drain() {
    char buffer[ReadChunk];
    ssize_t n;
    while ((n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) received += static_cast<size_t>(n);
  }
  void Keys(std::string_view keys) {
    std::string frames = platform::EncodeFrames(platform::ConsoleMessage::Keys, keys);
    std::string_view rest = frames;
    while (!rest.empty()) {
      ssize_t n = send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        Drain();
        usleep(1000);
        continue;
      }
      if (n <= 0) Fail("the door hung up the console");
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Until the door has drawn the screen on the console.
  void WaitAttached() {
    auto start = Clock::now();
    while (received < 2000) {
      if (MsSince(start) > 5000) Fail("the console was not attached");
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 50);
      Drain();
    }
  }

 private:
  int fd_ = -1;
};

// A node's directory as a BBS leaves it for a DOOR.SYS call.
struct Node {
  Node() {
    bench::WriteFile(dir.File("VELKO.CFG"), "Bench BBS\r\nSam Sysop\r\n\r\n2\r\n");
    bench::WriteFile(dir.File("DOOR.SYS"), testing_support::DoorSys("GR", 60));
    bench::WriteFile(dir.File("TAVVOL.ANS"), bench::ReadFile(VELKO_SOURCE_DIR "/examples/TAVVOL.ANS"));
  }
  bench::TempDir dir;
};

enum class Where { Amount, Watched, Card, Chat, Console, Local };

struct Scenario {
  const char* name;
  Where where;
  std::string pair;      // the two keys pasted over and over
  std::string pairEcho;  // what the door and the peer echo for them
  std::string marker;    // the last key, whose echo ends the flood
};

// A door brought to where the flood is pasted, or the peer.
struct Side {
  std::unique_ptr<Node> node;
  std::unique_ptr<Caller> line;
  std::unique_ptr<Console> console;
};

// ENTER through both title screens to the amount prompt.
void ToAmountPrompt(Caller& door) {
  door.WaitFor("ENTER", 0);
  door.ReadUntilQuiet(200);
  size_t from = door.out.size();
  door.Send("\r");
  door.WaitFor("VOLKASH", from);
  door.WaitFor("ENTER", from);
  door.ReadUntilQuiet(200);
  from = door.out.size();
  door.Send("\r");
  door.WaitFor("Amount to Gamble", from);
  door.ReadUntilQuiet(200);
}

Side StartDoor(const Scenario& s) {
  Side side;
  side.node = std::make_unique<Node>();
  std::vector<std::string> argv{DoorBinary, "VELKO.CFG"};
  if (s.where == Where::Local) argv.push_back("LOCAL");
  side.line = std::make_unique<Caller>(side.node->dir.Path(), argv, false);
  Caller& door = *side.line;
  ToAmountPrompt(door);
  if (s.where == Where::Card) {
    // ENTER alone stakes the whole bank.
    size_t from = door.out.size();
    door.Send("\r");
    door.WaitFor("Select the Card", from);
    door.ReadUntilQuiet(200);
  }
  if (s.where == Where::Watched || s.where == Where::Chat || s.where == Where::Console) {
    side.console = std::make_unique<Console>(side.node->dir.File("velko-node1.sock"));
    side.console->WaitAttached();
  }
  if (s.where == Where::Chat) {
    size_t from = door.out.size();
    side.console->Keys("\x1b[21~");  // F10
    door.WaitFor("Clear Window", from);
    door.ReadUntilQuiet(200);
    side.console->Drain();
  }
  return side;
}

Side StartPeer() {
  Side side;
  side.node = std::make_unique<Node>();
  side.line = std::make_unique<Caller>(side.node->dir.Path(), std::vector<std::string>{PeerBinary}, true);
  usleep(50000);
  return side;
}

struct Figures {
  double msPerMb = 0, mbPerS = 0;
  Calls perMb;  // system calls and sleeps per MB
};

// The flood into the line (or the console), every echo read meanwhile,
// until the marker's echo is on the line; then the echoes are checked.
Figures Flood(Side& side, const Scenario& s, bool viaConsole, bool exactEcho) {
  Caller& line = *side.line;
  const size_t pairs = static_cast<size_t>(FloodMb * 1e6) / s.pair.size();
  std::string input;
  input.reserve(pairs * s.pair.size() + s.marker.size());
  for (size_t i = 0; i < pairs; ++i) input += s.pair;
  input += s.marker;
  std::string frames;
  if (viaConsole) frames = platform::EncodeFrames(platform::ConsoleMessage::Keys, input);
  std::string_view rest = viaConsole ? std::string_view(frames) : std::string_view(input);
  const int target = viaConsole ? side.console->Fd() : line.Master();

  const size_t from = line.out.size();
  size_t searched = from;
  const Calls callsBefore = ReadCalls(line.Pid());
  const uint64_t cpuBefore = CpuNs(line.Pid());
  const auto start = Clock::now();
  auto progress = start;
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    short masterEvents = POLLIN;
    if (!viaConsole && !rest.empty()) masterEvents |= POLLOUT;
    fds[n++] = pollfd{line.Master(), masterEvents, 0};
    if (side.console) {
      short consoleEvents = POLLIN;
      if (viaConsole && !rest.empty()) consoleEvents |= POLLOUT;
      fds[n++] = pollfd{side.console->Fd(), consoleEvents, 0};
    }
    poll(fds, n, 100);
    if (side.console) side.console->Drain();
    if (!rest.empty()) {
      ssize_t w = viaConsole ? send(target, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                             : write(target, rest.data(), rest.size());
      if (w > 0) {
        rest.remove_prefix(static_cast<size_t>(w));
        progress = Clock::now();
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        Fail("the flood could not be written");
      }
    }
    bool read = false;
    while (line.Read()) read = true;
    if (read) {
      progress = Clock::now();
      size_t at = line.out.find(s.marker, searched);
      if (at != std::string::npos) break;
      searched = line.out.size() - std::min(line.out.size() - from, s.marker.size());
    }
    if (MsSince(progress) > StallMs) Fail(std::string("the flood stalled at ") + s.name);
  }
  const double ms = MsSince(start);
  const uint64_t cpuAfter = CpuNs(line.Pid());
  const Calls callsAfter = ReadCalls(line.Pid());
  const double mb = static_cast<double>(input.size()) / 1e6;
  auto perMb = [mb](long after, long before) { return static_cast<long>(static_cast<double>(after - before) / mb); };
  const long tick = sysconf(_SC_CLK_TCK);
  const Calls calls{perMb(callsAfter.reads, callsBefore.reads), perMb(callsAfter.writes, callsBefore.writes),
                    perMb(callsAfter.sleeps, callsBefore.sleeps),
                    perMb((callsAfter.userTicks - callsBefore.userTicks) * 1000 / tick, 0),
                    perMb((callsAfter.systemTicks - callsBefore.systemTicks) * 1000 / tick, 0)};

  std::string echo;
  echo.reserve(pairs * s.pairEcho.size());
  for (size_t i = 0; i < pairs; ++i) echo += s.pairEcho;
  const size_t at = line.out.find(s.marker, from);
  const bool whole = at >= from + echo.size() && line.out.compare(at - echo.size(), echo.size(), echo) == 0;
  if (exactEcho && (!whole || at != from + echo.size())) Fail(std::string("the echoes differ at ") + s.name);
  return {static_cast<double>(cpuAfter - cpuBefore) / 1e6 / mb, mb / (ms / 1e3), calls};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Measure(const Scenario& s) {
  std::vector<double> doorCpu, doorRate, peerCpu, peerRate;
  for (int round = 0; round < Rounds; ++round) {
    // By turns, so both meet the same load on the machine.
    Side door = StartDoor(s);
    bool exact = s.where != Where::Local && s.where != Where::Chat;
    Figures d = Flood(door, s, s.where == Where::Console, exact);
    Side peer = StartPeer();
    Figures p = Flood(peer, s, false, true);
    doorCpu.push_back(d.msPerMb);
    doorRate.push_back(d.mbPerS);
    peerCpu.push_back(p.msPerMb);
    peerRate.push_back(p.mbPerS);
    std::fprintf(stderr,
                 "flood at %s, round %d: door %.1f ms CPU per MB (user %ld, system %ld), %.2f MB/s, per MB %ld "
                 "reads, %ld writes, %ld sleeps; peer %.1f ms per MB (user %ld, system %ld), %.2f MB/s, per MB %ld "
                 "reads, %ld writes, %ld sleeps\n",
                 s.name, round + 1, d.msPerMb, d.perMb.userTicks, d.perMb.systemTicks, d.mbPerS, d.perMb.reads,
                 d.perMb.writes, d.perMb.sleeps, p.msPerMb, p.perMb.userTicks, p.perMb.systemTicks, p.mbPerS,
                 p.perMb.reads, p.perMb.writes, p.perMb.sleeps);
  }
  double cpu = Median(doorCpu), rate = Median(doorRate), peerC = Median(peerCpu), peerR = Median(peerRate);
  bench::PrintRow({bench::Format("Echoing flood at %s, %g MB: CPU per MB, median of %d", s.name, FloodMb, Rounds),
                   bench::Format("%.1f ms (%.2f x)", cpu, cpu / peerC), bench::Format("echo peer %.1f ms", peerC),
                   bench::Format("<= %.0f x peer", CpuTarget), bench::Check(cpu <= CpuTarget * peerC)});
  bench::PrintRow({bench::Format("Echoing flood at %s: throughput", s.name),
                   bench::Format("%.2f MB/s (%.2f x)", rate, rate / peerR),
                   bench::Format("echo peer %.2f MB/s", peerR), bench::Format(">= %.1f x peer", RateTarget),
                   bench::Check(rate >= RateTarget * peerR)});
}

}  // namespace

// Options: --rows (no header), --door PATH (another build against the same
// peer), --only amount,watched,card,chat,console,local, --mb MB (of each
// flood).
int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string only = "amount,watched,card,chat,console,local";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--door") DoorBinary = argv[i + 1];
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
    if (std::string(argv[i]) == "--mb") FloodMb = std::stod(argv[i + 1]);
  }
  const std::string pair = "5\b", pairEcho = "5" + Rubout;
  const Scenario scenarios[] = {
      {"the amount prompt", Where::Amount, pair, pairEcho, "Z"},
      {"the amount prompt, a sysop console watching", Where::Watched, pair, pairEcho, "Z"},
      {"the card prompt", Where::Card, " \x1b", "", "1"},
      {"the chat", Where::Chat, pair, pairEcho, "Z"},
      {"the sysop console", Where::Console, pair, pairEcho, "Z"},
      {"local mode", Where::Local, pair, pairEcho, "Z"},
  };
  const char* const keys[] = {"amount", "watched", "card", "chat", "console", "local"};
  try {
    bench::StartTable(argc, argv);
    for (size_t i = 0; i < std::size(scenarios); ++i) {
      if (only.find(keys[i]) != std::string::npos) Measure(scenarios[i]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_flood: %s\n", e.what());
    return 1;
  }
  return 0;
}
