// Whole calls: the built door run as a BBS runs it, in a directory of its
// own with the caller on a pseudo-terminal, and the bench as the BBS on
// the master side. Measures the processor time of a call idle at the title
// prompt over two minute ticks and its wake-ups, key-to-echo latency at the
// amount prompt beside `cat` on the same kind of pseudo-terminal, start-up
// to the first byte and to the title prompt, the peak resident memory of
// whole calls, the processor time of a flood of bytes at the title prompt
// beside `cat` throwing the same bytes away, and how soon a sysop console
// that attaches sees the screen: on the socket, and through velko-console
// on a terminal of 80 x 25. --capture FILE writes what the caller of a
// whole call received instead (the emulator bench's real-output corpus).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_table.h"
#include "platform/console/console_protocol.h"
#include "platform/time/linux_clock.h"
#include "tests/support/door_sys.h"
#include "tests/support/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

// At the title prompt: long enough for the minute ticks about 60.5 s and
// 121.5 s after the start to fall inside, short of the 180 s idle limit.
// The other parts run meanwhile, so it costs no time of its own.
constexpr int IdleSeconds = 130;
constexpr int IdleSampleMs = 100;          // how often the door's wake-ups are counted
constexpr size_t ShownWakeups = 4;         // times of wake-ups in the table
constexpr double FirstTickSeconds = 60.5;  // from the start to the first minute tick
constexpr double TickSeconds = 61;         // from one tick to the next
constexpr double IdleTargetMs = 1;         // of processor time a minute
constexpr double WakeupTarget = 1;         // wake-ups a minute: the tick

constexpr int EchoKeys = 10000;         // typed at the amount prompt
constexpr int StartRuns = 21;           // start-ups; the median is shown
constexpr int ManyPlayers = 100000;     // the large players file
constexpr int CallBets = 8;             // bets of the whole call
constexpr double EchoP50Slack = 1.15;   // against cat's median
constexpr double EchoP99Target = 1000;  // microseconds
constexpr double StartTarget = 30;      // ms to the title with many players
constexpr double RssTarget = 4096;      // kB
constexpr int PollerMs = 10;            // the reference toolkit's poll interval
constexpr int SlowPollerMs = 100;       // a door that wakes ten times a second
constexpr int FloodMb = 16;             // printable bytes at the title prompt
constexpr double FloodTarget = 100;     // ms of processor time per MB
constexpr int ConsoleChanges = 40;      // keys whose echo the console must see
constexpr double ConsoleTarget = 300;   // ms from attach or change to the console

// The door under test: the one built beside this program unless --door
// names another build (to try a change against the same peers); the same
// for velko-console and --console.
std::string DoorBinary = VELKO_BINARY;
std::string ConsoleBinary = VELKO_CONSOLE_BINARY;

double MsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// A program on the slave side of a pseudo-terminal that is its controlling
// terminal, as a BBS starts a door (the tests' driver), read and written
// here as the BBS on the master side.
class PtyProcess {
 public:
  PtyProcess(const std::string& dir, const std::vector<std::string>& argv, bool raw)
      : dir_(dir),
        program_(argv[0]),
        errors_(open(ErrorsFile(dir).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)),
        pty_(Options(dir, argv, raw, errors_)) {
    if (errors_ >= 0) close(errors_);
    if (!pty_.Started()) Fail("openpty or fork");
  }
  ~PtyProcess() { Finish(5000); }
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  pid_t Pid() const { return pty_.Pid(); }
  Clock::time_point Started() const { return pty_.StartTime(); }
  const std::string& Output() const { return output_; }
  bool Closed() const { return closed_; }

  // Bytes read within timeoutMs: 0 on a timeout or once the slave is gone.
  size_t ReadSome(int timeoutMs) {
    if (closed_) return 0;
    pollfd p{pty_.Master(), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return 0;
    char buffer[4096];
    ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n <= 0) {
      closed_ = true;  // EIO: every slave descriptor is closed
      return 0;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }

  // Reads until text appears at or after from; the time it arrived.
  Clock::time_point WaitFor(std::string_view text, size_t from, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(text, from) == std::string::npos) {
      if (closed_ || Clock::now() > deadline) Fail("no \"" + std::string(text) + "\" from " + program_);
      ReadSome(50);
    }
    return Clock::now();
  }

  // Reads until the line has been quiet for quietMs (or timeoutMs in all).
  void ReadUntilQuiet(int quietMs, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_ && Clock::now() < deadline && ReadSome(quietMs) > 0) {
    }
  }

  // Waits while the line is full, as a blocking write would.
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(pty_.Master(), bytes.data(), bytes.size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{pty_.Master(), POLLOUT, 0};
        poll(&p, 1, -1);
        continue;
      }
      if (n <= 0) Fail("write to the pseudo-terminal");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Hangs up and waits for the end, killing a program that outstays it.
  int Finish(int timeoutMs) {
    pty_.HangUp();
    if (finished_) return status_;
    finished_ = true;
    testing_support::Child& program = pty_.Program();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (program.Running()) {
      if (Clock::now() > deadline) {
        program.Kill();
        break;
      }
      usleep(1000);
    }
    const testing_support::ExitStatus& end = program.Status();
    status_ = end.exited ? end.code : -1;
    // The hang-up ends cat and echo by SIGHUP; anything else is news.
    ReportErrors(end.exited ? status_ == 0 : end.signal == SIGHUP);
    return status_;
  }

 private:
  static std::string ErrorsFile(const std::string& dir) { return dir + "/stderr.txt"; }

  static testing_support::PtyProcess::Options Options(const std::string& dir, const std::vector<std::string>& argv,
                                                      bool raw, int errors) {
    testing_support::PtyProcess::Options options;
    options.launch = {argv[0], {argv.begin() + 1, argv.end()}, dir, std::nullopt};
    options.raw = raw;
    options.errors = testing_support::PtyProcess::Errors::Fd;
    options.errorsFd = errors;
    return options;
  }

  // What the program wrote to standard error (a sanitizer's report, say)
  // and an exit status other than 0 go to the working notes.
  void ReportErrors(bool expectedEnd) {
    std::string errors = bench::ReadFile(ErrorsFile(dir_));
    unlink(ErrorsFile(dir_).c_str());
    if (!errors.empty()) std::fprintf(stderr, "%s wrote:\n%s\n", program_.c_str(), errors.c_str());
    if (!expectedEnd) std::fprintf(stderr, "%s ended with status %d (-1: a signal)\n", program_.c_str(), status_);
  }

  std::string dir_, program_;
  int errors_ = -1;
  testing_support::PtyProcess pty_;
  int status_ = -1;
  bool finished_ = false;
  bool closed_ = false;
  std::string output_;
};

// What the scheduler counts for a task (schedstat): nanoseconds on a
// processor, not clock ticks, and the number of times it was run.
struct CpuUse {
  uint64_t ns = 0, runs = 0;
};

CpuUse ReadCpuUse(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  CpuUse use;
  uint64_t waited = 0;
  if (!(in >> use.ns >> waited >> use.runs)) Fail("no schedstat for process " + std::to_string(pid));
  return use;
}

// A line of /proc/PID/status: kB for VmHWM (peak resident memory), a count
// for voluntary_ctxt_switches (the times it went to sleep and was woken).
long StatusValue(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  Fail("no " + field + " for process " + std::to_string(pid));
}

// A node's directory as a BBS leaves it for a DOOR.SYS call.
struct Node {
  explicit Node(int players) {
    bench::WriteFile(dir.File("VELKO.CFG"), "Bench BBS\r\nSam Sysop\r\n\r\n2\r\n");
    bench::WriteFile(dir.File("DOOR.SYS"), testing_support::DoorSys("GR", 60));
    bench::WriteFile(dir.File("TAVVOL.ANS"), bench::ReadFile(VELKO_SOURCE_DIR "/examples/TAVVOL.ANS"));
    if (players > 0) bench::WritePlayers(dir.Path(), players, platform::LinuxClock().Today());
  }
  std::unique_ptr<PtyProcess> Start() const {
    return std::make_unique<PtyProcess>(dir.Path(), std::vector<std::string>{DoorBinary, "VELKO.CFG"}, false);
  }
  bench::TempDir dir;
};

// The text every ENTER prompt shows, between its colour changes.
constexpr std::string_view EnterWord = "ENTER";
constexpr std::string_view TitleWord = "VOLKASH";
constexpr std::string_view AmountPrompt = "Enter Amount to Gamble";

// From the start to the second title prompt, " Hit [ENTER] ".
void ToTitlePrompt(PtyProcess& door) {
  door.WaitFor(EnterWord, 0, 10000);
  door.ReadUntilQuiet(200, 5000);
  size_t from = door.Output().size();
  door.Send("\r");
  door.WaitFor(TitleWord, from, 5000);
  door.WaitFor(EnterWord, from, 5000);
  door.ReadUntilQuiet(200, 5000);
}

void ToAmountPrompt(PtyProcess& door) {
  ToTitlePrompt(door);
  size_t from = door.Output().size();
  door.Send("\r");
  door.WaitFor(AmountPrompt, from, 5000);
  door.ReadUntilQuiet(200, 5000);
}

// ---- Idle at a prompt --------------------------------------------------

// A reference that does nothing but wait in poll() on a pseudo-terminal
// of its own for intervalMs at a time: at 10 ms, a toolkit that polls; at
// the door's own interval, the floor of any door that wakes that often.
pid_t StartPoller(int seconds, int intervalMs) {
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Nothing of the other parts' (a caller's pseudo-terminal held open
    // here would keep its door from seeing the hang-up).
    close_range(3, ~0U, 0);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(1);
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      pollfd p{slave, POLLIN, 0};
      poll(&p, 1, intervalMs);
    }
    _exit(0);
  }
  return pid;
}

// What one process did in the idle window.
struct IdleUse {
  CpuUse cpu;
  long wakeups = 0;  // voluntary context switches
};

IdleUse ReadIdleUse(pid_t pid) { return {ReadCpuUse(pid), StatusValue(pid, "voluntary_ctxt_switches")}; }

IdleUse operator-(const IdleUse& after, const IdleUse& before) {
  return {{after.cpu.ns - before.cpu.ns, after.cpu.runs - before.cpu.runs}, after.wakeups - before.wakeups};
}

struct IdleFigures {
  double seconds = 0;               // the window
  double from = 0;                  // its start, seconds after the door's
  IdleUse use[3];                   // the door, the two poll loops
  std::vector<double> doorWakeups;  // seconds after the door's start, to IdleSampleMs
  size_t bytesSent = 0;
};

// The door idle at the title prompt for IdleSeconds, beside two poll loops
// over the same window; the door's wake-ups are counted as they happen, by
// its voluntary context switches (reading /proc wakes nobody).
IdleFigures IdleWindow() {
  Node node(0);
  auto door = node.Start();
  ToTitlePrompt(*door);
  pid_t pids[3] = {door->Pid(), StartPoller(IdleSeconds + 2, PollerMs), StartPoller(IdleSeconds + 2, SlowPollerMs)};
  usleep(100000);
  IdleUse before[3];
  for (int i = 0; i < 3; ++i) before[i] = ReadIdleUse(pids[i]);
  auto start = Clock::now();
  IdleFigures f;
  size_t sentBefore = door->Output().size();
  long seen = before[0].wakeups;
  while (MsSince(start) < IdleSeconds * 1000.0) {
    usleep(IdleSampleMs * 1000);
    long now = StatusValue(pids[0], "voluntary_ctxt_switches");
    for (; seen < now; ++seen) f.doorWakeups.push_back(MsSince(door->Started()) / 1000);
  }
  for (int i = 0; i < 3; ++i) f.use[i] = ReadIdleUse(pids[i]) - before[i];
  f.seconds = MsSince(start) / 1000;
  f.from = MsSince(door->Started(), start) / 1000;
  for (int i = 1; i < 3; ++i) {
    kill(pids[i], SIGKILL);
    waitpid(pids[i], nullptr, 0);
  }
  door->ReadUntilQuiet(100, 1000);
  f.bytesSent = door->Output().size() - sentBefore;
  return f;
}

// The minute ticks due inside the window.
int TicksDue(const IdleFigures& f) {
  int ticks = 0;
  for (double at = FirstTickSeconds; at < f.from + f.seconds; at += TickSeconds) ticks += at > f.from;
  return ticks;
}

void PrintIdle(const IdleFigures& f) {
  static const char* const Names[3] = {"door", "10 ms poll loop", "100 ms poll loop"};
  double share[3], ms[3];
  std::fprintf(stderr,
               "idle, %.1f s from %.1f s after the door's start (%zu bytes sent by the door meanwhile):", f.seconds,
               f.from, f.bytesSent);
  for (int i = 0; i < 3; ++i) {
    const IdleUse& u = f.use[i];
    share[i] = static_cast<double>(u.cpu.ns) / (f.seconds * 1e9) * 100;
    ms[i] = static_cast<double>(u.cpu.ns) / 1e6;
    std::fprintf(stderr, " %s %.3f ms, %ld wake-ups, %ju runs, %.1f us a run;", Names[i], ms[i], u.wakeups,
                 static_cast<uintmax_t>(u.cpu.runs),
                 static_cast<double>(u.cpu.ns) / 1e3 / static_cast<double>(std::max<uint64_t>(1, u.cpu.runs)));
  }
  std::string times, shown;
  for (size_t i = 0; i < f.doorWakeups.size(); ++i) {
    times += (i == 0 ? "" : ", ") + bench::Format("%.1f s", f.doorWakeups[i]);
    if (i < ShownWakeups) shown = times;
  }
  if (f.doorWakeups.size() > ShownWakeups) shown += ", ...";
  std::fprintf(stderr, " the door woke at %s after its start\n", times.empty() ? "no time" : times.c_str());

  const double minutes = f.seconds / 60;
  const int ticks = TicksDue(f);
  const double perWakeup = ms[0] / static_cast<double>(std::max(1L, f.use[0].wakeups));
  bench::PrintRow(
      {bench::Format("CPU idle at the title prompt, %d s with %d minute ticks (schedstat)", IdleSeconds, ticks),
       bench::Format("%.3f ms, %.5f %% of a core", ms[0], share[0]),
       bench::Format("poll loop: every 10 ms %.3f %%, every 100 ms %.3f %%", share[1], share[2]),
       bench::Format("<= %.0f ms a minute", IdleTargetMs), bench::Check(ms[0] <= IdleTargetMs * minutes)});
  bench::PrintRow({bench::Format("Wake-ups idle at the title prompt, %d s (voluntary context switches)", IdleSeconds),
                   bench::Format("%ld of %.3f ms, at %s", f.use[0].wakeups, perWakeup,
                                 shown.empty() ? "-" : (shown + " after the start").c_str()),
                   bench::Format("poll loop: every 10 ms %ld, every 100 ms %ld", f.use[1].wakeups, f.use[2].wakeups),
                   bench::Format("<= %.0f a minute", WakeupTarget),
                   bench::Check(static_cast<double>(f.use[0].wakeups) <= WakeupTarget * minutes)});
}

// ---- Key to echo ---------------------------------------------------------

struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
};

Percentiles Summarise(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) {
    return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
  };
  return {at(0.50), at(0.99), us.back()};
}

// One side of the echo race, with what each of its two keys echoes: a
// digit, then a backspace, learnt from the first echo of each.
struct EchoSide {
  explicit EchoSide(PtyProcess& process) : p(process) {
    for (int k = 0; k < 2; ++k) {
      size_t from = p.Output().size();
      p.Send(Key[k]);
      p.ReadUntilQuiet(200, 3000);
      echo[k] = p.Output().substr(from);
      if (echo[k].empty()) Fail("no echo of a key");
    }
    us.reserve(EchoKeys);
  }
  // From the write of the key to the read of its whole echo.
  void Time(int k) {
    size_t from = p.Output().size();
    auto start = Clock::now();
    p.Send(Key[k]);
    while (p.Output().size() - from < echo[k].size()) {
      if (p.ReadSome(2000) == 0) Fail("an echo did not come");
    }
    us.push_back(MsSince(start) * 1000);
    if (p.Output().compare(from, std::string::npos, echo[k]) != 0) Fail("an echo other than the first");
  }
  static constexpr const char* Key[2] = {"5", "\b"};
  PtyProcess& p;
  std::string echo[2];
  std::vector<double> us;
};

// The door at the amount prompt and cat take the keys by turns, so that
// both meet the same load on the machine.
void EchoLatency() {
  Node node(0);
  auto door = node.Start();
  ToAmountPrompt(*door);
  PtyProcess cat(node.dir.Path(), {"/bin/cat"}, true);
  usleep(100000);
  EchoSide ours(*door), floor(cat);
  for (int i = 0; i < EchoKeys; ++i) {
    EchoSide& first = i % 4 < 2 ? ours : floor;
    EchoSide& second = &first == &ours ? floor : ours;
    first.Time(i % 2);
    second.Time(i % 2);
  }
  Percentiles door50 = Summarise(ours.us), cat50 = Summarise(floor.us);
  std::fprintf(stderr, "echo: door p50 %.1f p99 %.1f max %.1f us; cat p50 %.1f p99 %.1f max %.1f us\n", door50.p50,
               door50.p99, door50.max, cat50.p50, cat50.p99, cat50.max);
  bench::PrintRow({bench::Format("Key to echo at the amount prompt, p50 of %d keys", EchoKeys),
                   bench::Format("%.1f us", door50.p50),
                   bench::Format("cat %.1f us (%.2f x)", cat50.p50, door50.p50 / cat50.p50),
                   bench::Format("<= %.2f x cat", EchoP50Slack), bench::Check(door50.p50 <= EchoP50Slack * cat50.p50)});
  bench::PrintRow({bench::Format("Key to echo at the amount prompt, p99 of %d keys", EchoKeys),
                   bench::Format("%.1f us", door50.p99), bench::Format("cat %.1f us", cat50.p99),
                   bench::Format("< %.0f us", EchoP99Target), bench::Check(door50.p99 < EchoP99Target)});
}

// ---- Start-up ------------------------------------------------------------

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct StartTimes {
  double firstByte = 0, title = 0;  // medians, ms
};

// From fork to the first byte on the line, and to the first ENTER prompt.
StartTimes StartUp(int players) {
  Node node(players);
  std::vector<double> first, title;
  for (int run = 0; run < StartRuns; ++run) {
    auto door = node.Start();
    while (door->Output().empty()) {
      if (door->ReadSome(10000) == 0) Fail("the door sent nothing");
    }
    first.push_back(MsSince(door->Started()));
    title.push_back(MsSince(door->Started(), door->WaitFor(EnterWord, 0, 10000)));
    door->Finish(5000);
  }
  return {Median(first), Median(title)};
}

double EchoFirstByte() {
  bench::TempDir dir;
  std::vector<double> first;
  for (int run = 0; run < StartRuns; ++run) {
    PtyProcess echo(dir.Path(), {"/bin/echo", "x"}, false);
    if (echo.ReadSome(10000) == 0) Fail("echo sent nothing");
    first.push_back(MsSince(echo.Started()));
  }
  return Median(first);
}

void StartUpTimes() {
  StartTimes fresh = StartUp(0), many = StartUp(ManyPlayers);
  double echo = EchoFirstByte();
  std::fprintf(stderr,
               "start: first byte %.2f ms (%d players: %.2f ms), title %.2f ms (%d players: %.2f ms), echo %.2f ms\n",
               fresh.firstByte, ManyPlayers, many.firstByte, fresh.title, ManyPlayers, many.title, echo);
  bench::PrintRow({bench::Format("Start-up to the first byte, median of %d", StartRuns),
                   bench::Format("%.2f ms", fresh.firstByte), bench::Format("/bin/echo %.2f ms", echo), "-",
                   bench::Verdict::None});
  bench::PrintRow({bench::Format("Start-up to the title prompt, %d players", ManyPlayers),
                   bench::Format("%.2f ms", many.title), bench::Format("new files %.2f ms", fresh.title),
                   bench::Format("< %.0f ms", StartTarget), bench::Check(many.title < StartTarget)});
}

// ---- A whole call ----------------------------------------------------------

// The caller's answer to the newest prompt on the screen.
std::string Answer(const std::string& fresh, int& bets) {
  // Prompts that end on their own after one key come first.
  static const std::pair<std::string_view, std::string_view> Prompts[] = {
      {"Select the Card", "1"}, {"Select Your Card", "1"}, {"Do You Chance", "N"},
      {"Do ya go for it", "N"}, {AmountPrompt, ""},
  };
  size_t newest = std::string::npos;
  std::string answer = "\r";
  for (const auto& [prompt, reply] : Prompts) {
    size_t at = fresh.rfind(prompt);
    if (at == std::string::npos || (newest != std::string::npos && at < newest)) continue;
    newest = at;
    answer = reply.empty() ? (bets++ < CallBets ? "100\r" : "Q\r") : std::string(reply);
  }
  return answer;
}

// Where the resident memory is now: the largest mappings of smaps, with
// the heap, the stack and anonymous memory under their own names.
void PrintResidentMappings(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<std::pair<long, std::string>> totals;
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("Rss:", 0) == 0) {
      long kb = std::stol(line.substr(4));
      auto found = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.second == name; });
      if (found == totals.end()) {
        totals.emplace_back(kb, name);
      } else {
        found->first += kb;
      }
    } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
      // A mapping's header: address range, modes, offset, device, inode, path.
      size_t path = line.find('/');
      size_t bracket = line.find('[');
      name = path != std::string::npos      ? line.substr(path)
             : bracket != std::string::npos ? line.substr(bracket)
                                            : "[anonymous]";
    }
  }
  std::sort(totals.rbegin(), totals.rend());
  std::fprintf(stderr, "  resident now, VmRSS %ld kB:", StatusValue(pid, "VmRSS"));
  for (size_t i = 0; i < totals.size() && i < 8; ++i) {
    std::fprintf(stderr, " %s %ld kB;", totals[i].second.c_str(), totals[i].first);
  }
  std::fprintf(stderr, "\n");
}

// Plays a call from the start to the goodbye screen and returns there, in
// its 2 s pause; the call then ends by itself.
void PlayToGoodbye(PtyProcess& door, int& answers, int& bets) {
  size_t from = 0;
  auto start = Clock::now();
  while (MsSince(start) < 60000) {
    door.ReadUntilQuiet(150, 10000);
    std::string fresh = door.Output().substr(from);
    if (fresh.find("See You Tomorrow") != std::string::npos) return;
    if (door.Closed()) break;
    from = door.Output().size();
    door.Send(Answer(fresh, bets));
    ++answers;
  }
  Fail("the whole call did not reach the goodbye screen");
}

// The peak resident memory of a whole call, read at the goodbye screen.
long WholeCallHwm(int players) {
  Node node(players);
  auto door = node.Start();
  int bets = 0, answers = 0;
  auto start = Clock::now();
  PlayToGoodbye(*door, answers, bets);
  long kb = StatusValue(door->Pid(), "VmHWM");
  std::fprintf(stderr, "whole call, %d players: %d answers, %d amount prompts, %.1f s to the goodbye; VmHWM %ld kB\n",
               players, answers, bets, MsSince(start) / 1000, kb);
  PrintResidentMappings(door->Pid());
  door->ReadUntilQuiet(3000, 5000);
  return kb;
}

// Every byte the caller of a whole call receives, from the first to the
// hang-up, into path: the title art, the bets, the rankings, the goodbye.
void CaptureCall(const std::string& path) {
  Node node(0);
  auto door = node.Start();
  int bets = 0, answers = 0;
  PlayToGoodbye(*door, answers, bets);
  while (!door->Closed()) door->ReadUntilQuiet(3000, 10000);
  if (door->Finish(5000) != 0) Fail("the captured call did not end cleanly");
  bench::WriteFile(path, door->Output());
  std::fprintf(stderr, "captured %zu bytes of a whole call (%d answers, %d amount prompts) into %s\n",
               door->Output().size(), answers, bets, path.c_str());
}

// The floor: cat on the same kind of line, after echoing a key.
long CatHwm() {
  bench::TempDir dir;
  PtyProcess cat(dir.Path(), {"/bin/cat"}, true);
  cat.Send("x");
  cat.WaitFor("x", 0, 5000);
  std::fprintf(stderr, "cat:");
  PrintResidentMappings(cat.Pid());
  return StatusValue(cat.Pid(), "VmHWM");
}

void PeakMemory() {
  long fresh = WholeCallHwm(0), many = WholeCallHwm(ManyPlayers), catHwmKb = CatHwm();
  std::fprintf(stderr, "memory: whole call %ld kB (%d players: %ld kB), cat %ld kB\n", fresh, ManyPlayers, many,
               catHwmKb);
  bench::PrintRow({"Peak RSS of a whole call (VmHWM), new files", bench::Format("%.2f MB", fresh / 1024.0),
                   bench::Format("cat %.2f MB", catHwmKb / 1024.0), "< 4 MB", bench::Check(fresh < RssTarget)});
  bench::PrintRow({bench::Format("Peak RSS of a whole call (VmHWM), %d players", ManyPlayers),
                   bench::Format("%.2f MB", many / 1024.0), "-", "< 4 MB", bench::Check(many < RssTarget)});
}

// ---- A flood at the title prompt ---------------------------------------------

// Printable bytes in pieces as large as the line takes them.
void SendFlood(PtyProcess& p, size_t bytes) {
  std::string piece(4096, ' ');
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>('a' + i % 26);
  for (size_t sent = 0; sent < bytes; sent += piece.size()) {
    p.Send(piece);
    p.ReadSome(0);
  }
}

// The door at the title prompt (where nothing is echoed and nothing
// happens) takes FloodMb of printable bytes, then ENTER; cat on the same
// kind of line throws the same bytes away.
void Flood() {
  const size_t bytes = static_cast<size_t>(FloodMb) << 20;
  Node node(0);
  auto door = node.Start();
  ToTitlePrompt(*door);
  long rssBefore = StatusValue(door->Pid(), "VmRSS");
  CpuUse before = ReadCpuUse(door->Pid());
  auto start = Clock::now();
  SendFlood(*door, bytes);
  size_t from = door->Output().size();
  auto enter = Clock::now();
  door->Send("\r");
  auto seen = door->WaitFor(TitleWord, from, 30000);
  CpuUse after = ReadCpuUse(door->Pid());
  double floodS = MsSince(start, enter) / 1000;
  long rssAfter = StatusValue(door->Pid(), "VmRSS"), hwm = StatusValue(door->Pid(), "VmHWM");

  bench::TempDir dir;
  PtyProcess cat(dir.Path(), {"/bin/sh", "-c", "exec cat >/dev/null"}, true);
  usleep(100000);
  CpuUse catBefore = ReadCpuUse(cat.Pid());
  SendFlood(cat, bytes);
  cat.Send("x");  // not past the line discipline's buffer: let cat drain it
  usleep(200000);
  CpuUse catAfter = ReadCpuUse(cat.Pid());

  double doorMsPerMb = static_cast<double>(after.ns - before.ns) / 1e6 / FloodMb;
  double catMsPerMb = static_cast<double>(catAfter.ns - catBefore.ns) / 1e6 / FloodMb;
  std::fprintf(stderr,
               "flood: %d MB in %.2f s (%.1f MB/s); door %.1f ms CPU per MB, %ju wake-ups; ENTER after it seen in "
               "%.2f ms; VmRSS %ld kB before, %ld kB after, VmHWM %ld kB; cat %.1f ms per MB\n",
               FloodMb, floodS, FloodMb / floodS, doorMsPerMb, static_cast<uintmax_t>(after.runs - before.runs),
               MsSince(enter, seen), rssBefore, rssAfter, hwm, catMsPerMb);
  bench::PrintRow({bench::Format("CPU per MB of printable bytes flooding the title prompt, %d MB", FloodMb),
                   bench::Format("%.1f ms", doorMsPerMb), bench::Format("cat to /dev/null %.1f ms", catMsPerMb),
                   bench::Format("<= %.0f ms", FloodTarget), bench::Check(doorMsPerMb <= FloodTarget)});
  bench::PrintRow({"Resident memory before and after the flood (VmRSS)",
                   bench::Format("%.2f MB, %.2f MB", rssBefore / 1024.0, rssAfter / 1024.0), "-", "flat",
                   bench::Check(rssAfter <= rssBefore + 64)});
}

// ---- The sysop console ---------------------------------------------------------

// A sysop console on the node's socket, speaking the frames velko-console speaks.
class ConsoleClient {
 public:
  explicit ConsoleClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof addr.sun_path) Fail("console socket");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Fail("connect to " + path);
  }
  ~ConsoleClient() { close(fd_); }
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  // Screen bytes received so far.
  const std::string& Screen() const { return screen_; }

  // Reads frames for up to timeoutMs; true when screen bytes came.
  bool Read(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) Fail("the door hung up the console");
    in_.append(buffer, static_cast<size_t>(n));
    bool screen = false;
    platform::ConsoleFrame frame;
    while (platform::TakeFrame(in_, frame) == platform::FrameResult::Frame) {
      if (frame.type == platform::ConsoleMessage::Screen) {
        screen_ += frame.payload;
        screen = true;
      }
    }
    return screen;
  }

  // Reads until the screen bytes hold every text; the time it happened.
  Clock::time_point WaitFor(const std::vector<std::string>& texts, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      bool all = true;
      for (const std::string& t : texts) all = all && screen_.find(t) != std::string::npos;
      if (all) return Clock::now();
      if (Clock::now() > deadline) Fail("the console did not see the screen");
      Read(50);
    }
  }

 private:
  int fd_ = -1;
  std::string in_;
  std::string screen_;
};

// A console attaches to a door idle at the amount prompt: the time until
// it has the caller's screen and the status line; then the time from each
// key the caller types to the console's next picture.
void ConsoleLatency() {
  Node node(0);
  auto door = node.Start();
  ToAmountPrompt(*door);
  usleep(2000000);  // well into the idle wait
  auto start = Clock::now();
  ConsoleClient console(node.dir.File("velko-node1.sock"));
  auto seen = console.WaitFor({"Amount to Gamble", "F7-Exit", "TL:["}, 5000);
  double attachMs = MsSince(start, seen);
  std::vector<double> changes;
  for (int i = 0; i < ConsoleChanges; ++i) {
    usleep(100000);
    while (console.Read(0)) {
    }
    auto typed = Clock::now();
    door->Send(i % 2 == 0 ? "5" : "\b");
    while (!console.Read(2000)) {
      if (MsSince(typed) > 5000) Fail("the console missed a change");
    }
    changes.push_back(MsSince(typed));
    door->ReadSome(0);
  }
  Percentiles change = Summarise(changes);
  std::fprintf(stderr, "console: attach to screen and status line %.2f ms; change p50 %.2f max %.2f ms\n", attachMs,
               change.p50, change.max);
  bench::PrintRow({"Sysop console attach to the caller's screen and status line", bench::Format("%.1f ms", attachMs),
                   "-", bench::Format("<= %.0f ms", ConsoleTarget), bench::Check(attachMs <= ConsoleTarget)});
  bench::PrintRow({bench::Format("Caller's key to the attached console's picture, worst of %d", ConsoleChanges),
                   bench::Format("%.2f ms", change.max), bench::Format("p50 %.2f ms", change.p50),
                   bench::Format("<= %.0f ms", ConsoleTarget), bench::Check(change.max <= ConsoleTarget)});
}

// velko-console started on a terminal of exactly 80 x 25, which has no row
// below the door's screen: the time from its start to the caller's screen
// and status line on that terminal.
void CompanionAttach() {
  Node node(0);
  auto door = node.Start();
  ToAmountPrompt(*door);
  usleep(2000000);  // well into the idle wait
  PtyProcess console(node.dir.Path(), {ConsoleBinary, "1"}, false);
  Clock::time_point seen = console.Started();
  for (std::string_view text : {AmountPrompt, std::string_view("F7-Exit"), std::string_view("TL:[")}) {
    seen = std::max(seen, console.WaitFor(text, 0, 5000));
  }
  double attachMs = MsSince(console.Started(), seen);
  std::fprintf(stderr, "velko-console on 80 x 25: start to screen and status line %.2f ms\n", attachMs);
  bench::PrintRow({"velko-console on 80 x 25, start to the caller's screen and status line",
                   bench::Format("%.1f ms", attachMs), "-", bench::Format("<= %.0f ms", ConsoleTarget),
                   bench::Check(attachMs <= ConsoleTarget)});
}

}  // namespace

// Options: --rows (no header), --door PATH, --console PATH,
// --only echo,start,memory,idle,flood,console,
// --capture FILE (a whole call's output into FILE, and nothing else).
int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string only = "echo,start,memory,idle,flood,console", capture;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--door") DoorBinary = argv[i + 1];
    if (std::string(argv[i]) == "--console") ConsoleBinary = argv[i + 1];
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
    if (std::string(argv[i]) == "--capture") capture = argv[i + 1];
  }
  auto wanted = [&](const char* part) { return only.find(part) != std::string::npos; };
  try {
    if (!capture.empty()) {
      CaptureCall(capture);
      return 0;
    }
    bench::StartTable(argc, argv);
    // The idle door waits out its window while the other parts run.
    std::future<IdleFigures> idle;
    if (wanted("idle")) idle = std::async(std::launch::async, IdleWindow);
    if (wanted("echo")) EchoLatency();
    if (wanted("start")) StartUpTimes();
    if (wanted("memory")) PeakMemory();
    if (wanted("flood")) Flood();
    if (wanted("console")) ConsoleLatency();
    if (wanted("console")) CompanionAttach();
    if (idle.valid()) PrintIdle(idle.get());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_call: %s\n", e.what());
    return 1;
  }
  return 0;
}
