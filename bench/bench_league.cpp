// The league at the size of a large one: a hub of 500 members of 100
// players each, with five months open to late packets. Its cost for one new
// scores packet (time, peak memory, bytes written), for 500 packets at
// once, and at the end of a call on it; each beside its floor measured in
// the same run: a process that reads, checks and writes the same bytes.
// And the size of a full scores packet.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_table.h"
#include "bulletins/league.h"
#include "league/league.h"
#include "league/internal/table.h"
#include "platform/time/linux_clock.h"
#include "tests/support/door_sys.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int Members = 500;
constexpr int PlayersEach = 100;
constexpr int Runs = 9;
constexpr int BatchRuns = 3;
constexpr int CallRuns = 11;
constexpr char LeagueName[] = "Bench League";

league::SecretKey SecretOf(int member) {
  league::SecretKey key;
  key.seed.fill(static_cast<uint8_t>(member % 251));
  key.seed[0] = static_cast<uint8_t>(member >> 8);
  key.seed[1] = static_cast<uint8_t>(member & 255);
  return key;
}

league::Address AddressOf(int member) {
  return {1, static_cast<uint16_t>(200 + member / 100), static_cast<uint16_t>(member % 100 + 1), 0};
}

std::vector<league::Score> PlayersOf(int member, uint64_t round) {
  std::vector<league::Score> players;
  for (int k = 0; k < PlayersEach; ++k) {
    // New money every round, so that every packet changes the standings.
    players.push_back({"PLAYER " + std::to_string(member) + "-" + std::to_string(k),
                       1000.0 * ((member * 37 + k * 11) % 997) + static_cast<double>(round), "12-25-2026"});
  }
  return players;
}

std::string ScoresPacket(int member, int month, uint64_t sequence) {
  league::Packet p;
  p.kind = league::PacketKind::Scores;
  p.league = LeagueName;
  p.from = AddressOf(member);
  p.to = {1, 100, 1, 0};
  p.month = month;
  p.sequence = sequence;
  p.written = "12-25-2026 10:00:00";
  p.bank = 123456;
  p.lastWinner = "  1.) SOMEBODY               $12,345";
  p.players = PlayersOf(member, sequence);
  return league::EncodePacket(p, SecretOf(member));
}

// What a process wrote (bytes passed to write) and the most memory it held.
struct Cost {
  double ms = 0;
  uint64_t written = 0;
  long peakKb = 0;
};

// A file of /proc, which says it is empty until it is read.
std::string ProcText(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  if (fd >= 0) close(fd);
  return text;
}

uint64_t WrittenSoFar() {
  std::string io = ProcText("/proc/self/io");
  size_t at = io.find("wchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// work run in a process of its own, started fresh (so that its peak
// memory is its own): what it cost.
Cost InProcess(const std::function<void()>& work) {
  int report[2];
  if (pipe(report) != 0) return {};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    uint64_t before = WrittenSoFar();
    work();
    uint64_t written = WrittenSoFar() - before;
    (void)!write(report[1], &written, sizeof written);
    _exit(0);
  }
  close(report[1]);
  Cost cost;
  (void)!read(report[0], &cost.written, sizeof cost.written);
  close(report[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  cost.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return cost;
}

// A program run to its end: its wall time and peak memory (ru_maxrss). A
// child's peak counts what it held before its exec too, so it is started
// by a fresh, small copy of this program (--rss), whose own child it is.
Cost Program(std::vector<std::string> words) {
  words.insert(words.begin(), {"/proc/self/exe", "--rss"});
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int report[2];
  if (pipe(report) != 0) return {};
  posix_spawn_file_actions_adddup2(&actions, report[1], 3);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  Cost cost;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    close(report[1]);
    (void)!read(report[0], &cost.peakKb, sizeof cost.peakKb);
    int status = 0;
    waitpid(pid, &status, 0);
  } else {
    close(report[1]);
  }
  close(report[0]);
  posix_spawn_file_actions_destroy(&actions);
  cost.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return cost;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The floor of a toss: the packets read and their signatures checked, and
// as many bytes written to one file, flushed once, as the toss wrote.
void Floor(const std::vector<std::string>& paths, const std::vector<league::PublicKey>& keys, uint64_t bytes) {
  for (size_t k = 0; k < paths.size(); ++k) {
    std::string packet = bench::ReadFile(paths[k]);
    size_t at = packet.rfind("signature ");
    auto signature = league::ParseSignature(std::string_view(packet).substr(at + 10, 128));
    if (!signature || !league::SignatureFits(std::string_view(packet).substr(0, at), *signature, keys[k])) std::abort();
  }
  int fd = open("floor.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string block(65536, 'x');
  for (uint64_t left = bytes; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
    left -= n;
  }
  fsync(fd);
  close(fd);
}

class Hub {
 public:
  explicit Hub(const std::string& root) : root_(root), dir_(root + "/hub") {
    fs::create_directories(dir_);
    fs::create_directories(Inbound());
    fs::create_directories(root + "/outbound");
  }
  std::string Inbound() const { return root_ + "/inbound"; }
  const std::string& Dir() const { return dir_; }

  bool Make(int current) {
    league::Config c;
    c.league = LeagueName;
    c.self = c.hub = {1, 100, 1, 0};
    c.board = "Hub";
    c.outbound = root_ + "/outbound";
    c.inbound = Inbound();
    c.secret = SecretOf(9999);
    c.hubKey = league::PublicKeyOf(c.secret);
    for (int m = 0; m < Members; ++m) {
      c.members.push_back({AddressOf(m), league::PublicKeyOf(SecretOf(m)), "Board number " + std::to_string(m)});
      keys_.push_back(c.members.back().key);
    }
    fs::current_path(dir_);
    if (league::CreateConfig(c).Failed()) return false;
    config_ = league::LoadMembership().value;
    if (!config_) return false;
    // Five months open to late packets, each with every member's 100.
    for (int month = current - league::MonthsBack; month <= current + league::MonthsAhead; ++month) {
      for (int m = 0; m < Members; ++m) {
        league::Entry e{AddressOf(m), 1, "12-25-2026 10:00:00", 1, 0, "", PlayersOf(m, 1)};
        if (!league::WriteTableEntry(month, e, false)) return false;
      }
    }
    return !Toss().Failed();
  }

  league::TossResult Toss() {
    platform::LinuxClock clock;
    return league::Toss(*config_, clock, [](const std::string& line) { std::fprintf(stderr, "league: %s\n", line.c_str()); },
                        league::AdminLockWaitMs, bulletins::WriteLeagueBulletins);
  }

  // Packets of these members into the inbound; their paths.
  std::vector<std::string> Drop(int from, int count, int month) {
    std::vector<std::string> paths;
    for (int m = from; m < from + count; ++m) {
      paths.push_back(Inbound() + "/m" + std::to_string(m) + ".vlp");
      bench::WriteFile(paths.back(), ScoresPacket(m, month, ++sequence_));
    }
    return paths;
  }
  std::vector<league::PublicKey> Keys(int from, int count) const {
    return {keys_.begin() + from, keys_.begin() + from + count};
  }

 private:
  std::string root_, dir_;
  std::optional<league::Config> config_;
  std::vector<league::PublicKey> keys_;
  uint64_t sequence_ = 10;
};

double ChildrenCpuMs() {
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A call on a board of the bench, quit at once: the processor time of the
// door, from its start to its end (the caller's own time at each screen
// is none of its cost: a board of a league shows one screen more).
double QuitCall(const std::string& dir) {
  testing_support::RunOptions run;
  run.directory = dir;
  run.args = {"VELKO.CFG"};
  run.wiring = testing_support::Wiring::Pty;
  run.closeAfterInput = false;
  run.script = {{"ENTER", "\r"}, {"ENTER", "\r"}, {"Gamble?", "Q\r"}};
  run.responder = [](const std::string& out, int quietMs) {
    testing_support::Reply reply;
    if (quietMs > 30 && out.find("Gamble?") != std::string::npos) reply.writes = {" "};
    return reply;
  };
  run.timeoutMs = 30000;
  const double before = ChildrenCpuMs();
  testing_support::RunDoor(run);
  return ChildrenCpuMs() - before;
}

void Board(const std::string& dir) {
  bench::WriteFile(dir + "/VELKO.CFG", "Bench BBS\r\nSam Sysop\r\n\r\n2\r\n");
  bench::WriteFile(dir + "/DOOR.SYS", testing_support::DoorSys("GR", 60));
}

// ---- The league page in a call -------------------------------------------

using Clock = std::chrono::steady_clock;

// The caller's side of a program on a pseudo-terminal.
class Caller {
 public:
  Caller(const std::string& dir, std::vector<std::string> words, bool raw = false) {
    testing_support::PtyProcess::Options o;
    o.raw = raw;
    o.launch.program = words[0];
    o.launch.args.assign(words.begin() + 1, words.end());
    o.launch.directory = dir;
    process_ = std::make_unique<testing_support::PtyProcess>(o);
  }
  pid_t Pid() const { return process_->Pid(); }
  bool Send(std::string_view bytes) { return write(process_->Master(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }
  // Reads until the output holds needle after from; false at the deadline.
  bool WaitFor(std::string_view needle, size_t from, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (out_.find(needle, from) == std::string::npos) {
      if (Clock::now() > deadline || !Read(20)) return out_.find(needle, from) != std::string::npos;
    }
    return true;
  }
  // Reads until nothing came for quietMs.
  void Quiet(int quietMs) {
    while (Read(quietMs)) {
    }
  }
  // Reads until the output is size bytes long.
  bool UpTo(size_t size) {
    while (out_.size() < size) {
      if (!Read(2000)) return false;
    }
    return true;
  }
  const std::string& Output() const { return out_; }

 private:
  bool Read(int ms) {
    pollfd p{process_->Master(), POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[65536];
    ssize_t n = read(process_->Master(), buffer, sizeof buffer);
    if (n <= 0) return false;
    out_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  std::unique_ptr<testing_support::PtyProcess> process_;
  std::string out_;
};

[[noreturn]] void Fail(const char* what, const std::string& seen) {
  std::fprintf(stderr, "league: %s; %zu bytes seen: %s\n", what, seen.size(), seen.substr(0, 300).c_str());
  std::exit(1);
}

// The peer: on a pseudo-terminal, raw, it answers "L" and ENTER with the
// page's bytes and ENTER alone with the turn screen's, as the door did.
int PagePeer(const char* pageFile, const char* turnFile) {
  termios raw{};
  tcgetattr(0, &raw);
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  const std::string page = bench::ReadFile(pageFile), turn = bench::ReadFile(turnFile);
  std::string typed;
  char c;
  while (read(0, &c, 1) == 1) {
    if (c != '\r') {
      typed += c;
      continue;
    }
    const std::string& answer = typed == "L" ? page : turn;
    if (write(1, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return 1;
    typed.clear();
  }
  return 0;
}

// From the write of "L" and ENTER to the page's last byte, each time; and
// back to the turn with ENTER (not timed). First the bytes are learnt.
struct PageSide {
  Caller& caller;
  std::string page, turn;
  std::vector<double> us;
  void Learn() {
    size_t from = caller.Output().size();
    caller.Send("L\r");
    caller.WaitFor(" Hit ", from, 5000);
    caller.Quiet(300);
    page = caller.Output().substr(from);
    from = caller.Output().size();
    caller.Send("\r");
    caller.WaitFor("Gamble?", from, 5000);
    caller.Quiet(300);
    turn = caller.Output().substr(from);
  }
  void Once() {
    const size_t from = caller.Output().size();
    auto start = Clock::now();
    caller.Send("L\r");
    // The page ends as it ended the first time (what comes before may skip
    // a cursor move where the screen allows).
    const std::string tail = page.substr(page.size() - std::min<size_t>(page.size(), 16));
    if (!caller.WaitFor(tail, from, 2000)) Fail("the page did not come whole", caller.Output().substr(from));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    const size_t back = caller.Output().size();
    caller.Send("\r");
    if (!caller.WaitFor("Gamble?", back, 2000)) Fail("the turn did not come back", caller.Output().substr(back));
    caller.Quiet(20);
  }
};

// A member of a league at the most the format allows: 500 players and
// 1000 boards in its standings.
void LeagueMember(const std::string& dir, int month) {
  fs::create_directories(dir + "/mail/in");
  fs::create_directories(dir + "/mail/out");
  league::Config c;
  c.league = std::string(league::MaxLeagueNameBytes, 'L');
  c.self = {1, 100, 2, 0};
  c.hub = {1, 100, 1, 0};
  c.board = "A Member";
  c.outbound = dir + "/mail/out";
  c.inbound = dir + "/mail/in";
  c.secret = SecretOf(2);
  c.hubKey = league::PublicKeyOf(SecretOf(1));
  fs::current_path(dir);
  (void)league::CreateConfig(c);
  league::LeagueData data;
  data.league = c.league;
  league::Standings s;
  s.month = month;
  for (size_t b = 0; b < league::MaxBoards; ++b) {
    league::Address board{1, static_cast<uint16_t>(300 + b / 100), static_cast<uint16_t>(b % 100 + 1), 0};
    if (b == 700) board = c.self;
    s.boards.push_back({board, std::string(league::MaxBoardNameBytes - 3, 'B') + std::to_string(b % 1000), b + 1, 1, b + 1});
  }
  for (size_t p = 0; p < league::MaxStandingsPlayers; ++p) {
    s.players.push_back({std::string(league::MaxPlayerNameBytes - 4, 'P') + std::to_string(1000 + p),
                         s.boards[p].board, 1e12 - static_cast<double>(p)});
  }
  data.standings = s;
  data.standingsSequence = 1;
  bench::WriteFile(dir + "/LEAGUE.DAT", league::EncodeData(data, c.self));
  Board(dir);
}

void PageInACall(const std::string& root, int month) {
  const std::string dir = root + "/member";
  fs::create_directories(dir);
  LeagueMember(dir, month);
  Caller door(dir, {VELKO_BINARY, "VELKO.CFG"});
  if (!door.WaitFor("ENTER", 0, 10000)) Fail("no title", door.Output());
  door.Quiet(200);
  door.Send("\r");
  door.WaitFor("ENTER", door.Output().size() - 1, 5000);
  door.Quiet(200);
  size_t from = door.Output().size();
  door.Send("\r");
  if (!door.WaitFor("Gamble?", from, 5000)) Fail("no amount prompt", door.Output().substr(from));
  door.Quiet(200);
  PageSide ours{door, {}, {}, {}};
  ours.Learn();
  bench::WriteFile(root + "/page.bytes", ours.page);
  bench::WriteFile(root + "/turn.bytes", ours.turn);
  // Raw from the start, as the door makes its line.
  Caller peer(root, {"/proc/self/exe", "--page-peer", root + "/page.bytes", root + "/turn.bytes"}, true);
  PageSide floor{peer, ours.page, ours.turn, {}};
  constexpr int Presses = 300;
  auto cpu = [](pid_t pid) {
    std::string stat = ProcText("/proc/" + std::to_string(pid) + "/schedstat");
    return stat.empty() ? 0.0 : std::stod(stat.substr(0, stat.find(' '))) / 1e3;
  };
  const double doorCpu = cpu(door.Pid()), peerCpu = cpu(peer.Pid());
  for (int i = 0; i < Presses; ++i) {
    // By turns, so that both meet the same moments of the machine.
    PageSide& first = i % 2 == 0 ? ours : floor;
    PageSide& second = &first == &ours ? floor : ours;
    first.Once();
    second.Once();
  }
  const double door50 = Median(ours.us), peer50 = Median(floor.us);
  std::fprintf(stderr, "league: page in a call, processor time a press and its way back: door %.1f us, peer %.1f us\n",
               (cpu(door.Pid()) - doorCpu) / Presses, (cpu(peer.Pid()) - peerCpu) / Presses);
  std::fprintf(stderr, "league: page in a call, %zu bytes: door p50 %.1f us, peer p50 %.1f us; LEAGUE.DAT %ju bytes\n",
               ours.page.size(), door50, peer50, static_cast<uintmax_t>(fs::file_size(dir + "/LEAGUE.DAT")));
  bench::PrintRow({bench::Format("League page in a call (L and ENTER to its last byte, %zu bytes), standings of 500 players "
                                 "and 1000 boards, p50 of %d",
                                 ours.page.size(), Presses),
                   bench::Format("%.0f us", door50),
                   bench::Format("a peer sending the same bytes %.0f us (%.2f x)", peer50, door50 / peer50), "<= 1.2 x",
                   bench::Check(door50 <= 1.2 * peer50)});
}

}  // namespace

int main(int argc, char** argv) {
  // Runs the rest of the words as a program; its peak memory in KB (a long)
  // to descriptor 3.
  if (argc > 2 && std::strcmp(argv[1], "--rss") == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      close(3);
      execv(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    long kb = usage.ru_maxrss;
    return write(3, &kb, sizeof kb) == sizeof kb ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "--page-peer") == 0) return PagePeer(argv[2], argv[3]);
  // --page: the league page in a call alone.
  if (argc == 2 && std::strcmp(argv[1], "--page") == 0) {
    bench::TempDir temp;
    PageInACall(temp.Path(), *league::MonthOfDate(platform::LinuxClock().Today()));
    return 0;
  }
  // The floor as a program of its own, for its peak memory: --floor PACKET KEY BYTES.
  if (argc == 5 && std::strcmp(argv[1], "--floor") == 0) {
    auto key = league::ParsePublicKey(argv[3]);
    if (!key) return 1;
    Floor({argv[2]}, {*key}, std::stoull(argv[4]));
    return 0;
  }
  bench::StartTable(argc, argv);
  bench::TempDir temp;
  // --make-hub DIR: the hub made in DIR and left there, to look at by hand.
  const bool keep = argc == 3 && std::strcmp(argv[1], "--make-hub") == 0;
  const std::string root = keep ? fs::absolute(argv[2]).string() : temp.Path();
  auto old = fs::current_path();
  platform::LinuxClock clock;
  const int current = *league::MonthOfDate(clock.Today());
  Hub hub(root);
  if (!hub.Make(current)) {
    std::fprintf(stderr, "league: the hub could not be made\n");
    return 1;
  }
  if (keep) {
    hub.Drop(0, 1, current);
    std::fprintf(stderr, "league: the hub is in %s/hub, a packet of member 0 in its inbound\n", root.c_str());
    return 0;
  }
  std::fprintf(stderr, "league: a hub of %d members of %d players, %d months open\n", Members, PlayersEach,
               league::MonthsBack + league::MonthsAhead + 1);

  // One new packet: the toss in a process of its own, as binkd's exec or
  // the path unit runs it.
  std::vector<double> oneMs, floorMs, oneKb, floorKb;
  uint64_t written = 0;
  int member = 0;
  for (int run = 0; run < Runs; ++run, ++member) {
    std::vector<std::string> paths = hub.Drop(member, 1, current);
    Cost one = InProcess([&] { hub.Toss(); });
    written = std::max(written, one.written);
    oneMs.push_back(one.ms);
    // The same toss as a program, for its memory alone.
    hub.Drop(member, 1, current);
    oneKb.push_back(static_cast<double>(
        Program({VELKO_ADMIN_BINARY, "-d", hub.Dir(), "league", "toss"}).peakKb));
    paths = hub.Drop(member, 1, current);
    auto keys = hub.Keys(member, 1);
    floorMs.push_back(InProcess([&] { Floor(paths, keys, one.written); }).ms);
    floorKb.push_back(static_cast<double>(Program({"/proc/self/exe", "--floor", paths[0], league::PublicKeyText(keys[0]),
                                                   std::to_string(one.written)})
                                              .peakKb));
    fs::remove(paths[0]);
  }
  const double ms = Median(oneMs), kb = Median(oneKb);
  std::fprintf(stderr, "league: one packet: median %.1f ms, at most %llu bytes written, %.0f KB peak\n", ms,
               static_cast<unsigned long long>(written), kb);
  bench::PrintRow({bench::Format("Hub of %d members x %d players, 5 months open: one new scores packet, median of %d",
                                 Members, PlayersEach, Runs),
                   bench::Format("%.1f ms", ms),
                   bench::Format("reading, checking, writing as much %.1f ms", Median(floorMs)), "<= 50 ms",
                   bench::Check(ms <= 50)});
  bench::PrintRow({"The same: bytes written (wchar)", bench::Format("%.0f KB", static_cast<double>(written) / 1024), "-",
                   "<= 512 KB", bench::Check(written <= 512 * 1024)});
  bench::PrintRow({"The same: peak memory of velko-admin league toss (ru_maxrss)", bench::Format("%.1f MB", kb / 1024),
                   bench::Format("reading, checking, writing as much %.1f MB", Median(floorKb) / 1024), "<= 16 MB",
                   bench::Check(kb <= 16 * 1024)});

  // 500 packets at once.
  std::vector<double> batchMs, batchFloor;
  uint64_t batchWritten = 0;
  int batchTaken = 0, batchSent = 0;
  for (int run = 0; run < BatchRuns; ++run) {
    hub.Drop(0, Members, current);
    Cost batch = InProcess([&] { hub.Toss(); });
    batchMs.push_back(batch.ms);
    batchWritten = batch.written;
    std::vector<std::string> paths = hub.Drop(0, Members, current);
    batchFloor.push_back(InProcess([&] { Floor(paths, hub.Keys(0, Members), batch.written); }).ms);
    league::TossResult r = hub.Toss();  // takes the floor's packets out of the way
    batchTaken = r.taken;
    batchSent = r.sent;
  }
  std::fprintf(stderr, "league: 500 at once: median %.0f ms, %llu bytes written; the last took %d, sent to %d\n",
               Median(batchMs), static_cast<unsigned long long>(batchWritten), batchTaken, batchSent);
  bench::PrintRow({bench::Format("The same hub: a toss of %d packets at once, median of %d", Members, BatchRuns),
                   bench::Format("%.0f ms", Median(batchMs)),
                   bench::Format("reading, checking, writing as much %.0f ms", Median(batchFloor)), "<= 1000 ms",
                   bench::Check(Median(batchMs) <= 1000 && batchTaken == Members && batchSent == Members)});

  // A call's end on the hub beside the same call on a board without a league.
  const std::string plain = root + "/plain";
  fs::create_directories(plain);
  Board(plain);
  Board(hub.Dir());
  fs::current_path(old);
  std::vector<double> hubCall, plainCall;
  for (int run = 0; run < CallRuns; ++run) {
    plainCall.push_back(QuitCall(plain));
    hubCall.push_back(QuitCall(hub.Dir()));
  }
  const double over = Median(hubCall) - Median(plainCall);
  std::fprintf(stderr, "league: a call quit at once, the door's processor time: hub %.2f ms, no league %.2f ms\n",
               Median(hubCall), Median(plainCall));
  bench::PrintRow({bench::Format("The same hub: a call quit at once, the door's processor time, median of %d", CallRuns),
                   bench::Format("%.2f ms (%+.2f ms)", Median(hubCall), over),
                   bench::Format("the same call without a league %.2f ms", Median(plainCall)), "<= +3 ms",
                   bench::Check(over <= 3)});

  PageInACall(root, current);

  league::Packet full;
  full.kind = league::PacketKind::Scores;
  full.league = std::string(league::MaxLeagueNameBytes, 'L');
  full.from = {65535, 65535, 65535, 65535};
  full.to = {65535, 65535, 65535, 0};
  full.month = current;
  full.sequence = uint64_t{1} << 53;
  full.written = "12-25-2026 23:59:59";
  full.bank = -999999999999999;
  full.lastWinner = std::string(league::MaxWinnerBytes, 'W');
  for (size_t k = 0; k < league::MaxScoresPlayers; ++k) {
    full.players.push_back({std::string(league::MaxPlayerNameBytes, 'N'), -999999999999999.25, "12-25-2026"});
  }
  size_t fullBytes = league::EncodePacket(full, SecretOf(1)).size();
  bench::PrintRow({"Scores packet at every limit (100 players, longest names, widest money)",
                   bench::Format("%zu bytes", fullBytes),
                   bench::Format("a packet of the bench %zu bytes", ScoresPacket(0, current, 1).size()), "< 8192 bytes",
                   bench::Check(fullBytes < 8192)});
  return 0;
}
