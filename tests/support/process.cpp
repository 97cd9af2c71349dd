/*
 * Starts a program with its input, output and errors wired to this process, plays the remote
 * caller against it and records what came back. RunDoor has MakeLine open the line, StartDoor
 * launch the child on it, then closes its own copies of the child's ends, since end of file
 * depends on that. Its loop queues the writes that are due, sends one, polls, reads and checks for
 * exit or timeout. MakeLine runs before the launch because the arguments may need the listening
 * port; only a pseudo-terminal is made together with the child.
 */
#include "tests/support/process.h"

#include "tests/support/pty.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>

namespace testing_support {

namespace {

using SteadyClock = std::chrono::steady_clock;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The modes a BBS leaves on the pseudo-terminal it hands over: the usual
// cooked line discipline (echo, line editing, signal keys, CR to LF on
// input, LF to CR LF on output).
termios CookedModes() {
  termios modes{};
  modes.c_iflag = ICRNL | IXON | IMAXBEL | IUTF8;
  modes.c_oflag = OPOST | ONLCR;
  modes.c_cflag = CS8 | CREAD | HUPCL;
  modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
  modes.c_cc[VINTR] = 3;   // Ctrl+C
  modes.c_cc[VQUIT] = 28;  // Ctrl+\ .
  modes.c_cc[VERASE] = 127;
  modes.c_cc[VKILL] = 21;     // Ctrl+U
  modes.c_cc[VEOF] = 4;       // Ctrl+D
  modes.c_cc[VSTART] = 17;    // Ctrl+Q
  modes.c_cc[VSTOP] = 19;     // Ctrl+S
  modes.c_cc[VSUSP] = 26;     // Ctrl+Z
  modes.c_cc[VREPRINT] = 18;  // Ctrl+R
  modes.c_cc[VWERASE] = 23;   // Ctrl+W
  modes.c_cc[VLNEXT] = 22;    // Ctrl+V
  // VMIN and VTIME count only once a program turns ICANON off: a read then waits for at least one
  // byte, with no timer.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  cfsetispeed(&modes, B38400);
  cfsetospeed(&modes, B38400);
  return modes;
}

// Both ends of the caller's line: the door's descriptors and ours.
struct Line {
  int childIn = -1, childOut = -1;  // the door's standard input and output
  int childSocket = -1;             // Door32Socket: the inherited socket
  // Equal in every wiring but Pipes, so code that closes both must compare them first. With Pty
  // they are borrowed from pty, which closes the master itself.
  int callerRead = -1, callerWrite = -1;
  int listener = -1;  // Listen
  std::unique_ptr<PtyProcess> pty;  // Pty: started with the door
  // Stays false on each early return from MakeLine, which has by then closed whatever it had
  // opened.
  bool ok = false;
};

Line MakeLine(const RunOptions& options, RunResult& result) {
  Line line;
  int a[2], b[2];
  switch (options.wiring) {
    case Wiring::Pipes:
      if (pipe(a) != 0) return line;
      if (pipe(b) != 0) {
        close(a[0]);
        close(a[1]);
        return line;
      }
      // The pipes run in opposite directions: a takes the caller's bytes to the door, b brings the
      // door's output back.
      line.childIn = a[0];
      line.callerWrite = a[1];
      line.childOut = b[1];
      line.callerRead = b[0];
      break;
    case Wiring::SocketPair:
    case Wiring::Door32Socket:
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, a) != 0) return line;
      line.callerRead = line.callerWrite = a[0];
      if (options.wiring == Wiring::SocketPair) {
        line.childIn = line.childOut = a[1];
      } else {
        line.childSocket = a[1];
      }
      break;
    case Wiring::Listen: {
      line.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The port stays 0, so the system picks a free one at bind, and getsockname reads it back
      // for listenPort.
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      if (line.listener < 0 || bind(line.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(line.listener, 1) != 0 ||
          getsockname(line.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (line.listener >= 0) close(line.listener);
        return line;
      }
      result.listenPort = ntohs(address.sin_port);
      break;
    }
    case Wiring::Pty:
      break;  // made as the door starts
  }
  line.ok = true;
  return line;
}

// Resets the descriptor to -1, so a second call on the same variable does nothing.
void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

double MillisecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Output bytes from a descriptor into text; false once it has ended.
bool ReadInto(int fd, std::string& text) {
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    text.append(buf, static_cast<size_t>(n));
    return true;
  }
  // Nothing to read just now still counts as open. Zero bytes is end of file, and other errors
  // count as the end too, such as the EIO that Linux gives on a master whose slave is closed
  // everywhere.
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Whether a few bytes still pass both ways between two ends of a socket.
bool Passes(int from, int to) {
  const std::string probe = "BBS menu\r\n";
  if (send(from, probe.data(), probe.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(probe.size())) return false;
  std::string got;
  auto start = SteadyClock::now();
  // Searches instead of comparing, because bytes left over from the call may arrive ahead of the
  // probe. Gives up after a second.
  while (got.find(probe) == std::string::npos && MillisecondsSince(start) < 1000) {
    pollfd p{to, POLLIN, 0};
    poll(&p, 1, 50);
    if (!ReadInto(to, got)) return false;
  }
  return got.find(probe) != std::string::npos;
}

// ReadInto must not block when the poll in Passes times out, hence the flag on shared; RunDoor has
// already set it on caller.
bool RoundTrip(int shared, int caller) {
  SetNonBlocking(shared);
  return Passes(shared, caller) && Passes(caller, shared);
}

// The door on the line: on a pseudo-terminal of its own, or on the
// descriptors MakeLine made, as the wiring says.
Child& StartDoor(const RunOptions& options, Line& line, Child& own, int errWrite, const std::vector<std::string>& args) {
  // Filled by position, so the order here must follow the fields of Launch.
  Launch launch{options.program.empty() ? std::string(VELKO_BINARY) : options.program, args, options.directory,
                options.environment, options.user};
  if (options.wiring == Wiring::Pty) {
    PtyProcess::Options pty;
    pty.launch = launch;
    if (options.cookedPty) pty.modes = CookedModes();
    pty.errors = options.errorsOnLine ? PtyProcess::Errors::Line : PtyProcess::Errors::Fd;
    pty.errorsFd = errWrite;
    pty.keepSlave = options.shareInput;
    line.pty = std::make_unique<PtyProcess>(pty);
    line.callerRead = line.callerWrite = line.pty->Master();
    // This Child lives inside line.pty, and own stays unused, so the reference is valid only as
    // long as line is.
    return line.pty->Program();
  }
  ChildFds fds;
  fds.in = line.childIn;
  fds.out = line.childOut;
  int devNull = -1;
  if (options.wiring == Wiring::Door32Socket || options.wiring == Wiring::Listen) {
    fds.in = fds.out = devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  }
  if (options.wiring == Wiring::Door32Socket) {
    fds.keep = line.childSocket;
    fds.keepAs = options.socketFd;
  }
  fds.err = options.errorsOnLine ? fds.out : errWrite;
  // The result is dropped here; RunDoor asks the returned Child whether it forked.
  own.Start(launch, fds);
  if (devNull >= 0) close(devNull);
  return own;
}

}  // namespace

// When the setup fails, the result comes back early with status still -1 and no output.
RunResult RunDoor(const RunOptions& options) {
  RunResult result;
  // A write to a door that has ended must fail, not end the test program.
  signal(SIGPIPE, SIG_IGN);
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) return result;
  Line line = MakeLine(options, result);
  if (!line.ok) {
    close(errPipe[0]);
    close(errPipe[1]);
    return result;
  }
  std::vector<std::string> args = options.args;
  for (std::string& a : args) {
    size_t at = a.find("{srvPort}");
    // Replaces the first placeholder in each argument; 9 is its length. With port 40123,
    // "--port={srvPort}" becomes "--port=40123".
    if (at != std::string::npos) a.replace(at, 9, std::to_string(result.listenPort));
  }

  auto start = SteadyClock::now();
  Child own;
  Child& door = StartDoor(options, line, own, errPipe[1], args);
  // While our copy of the write end is open, the error pipe can't report end of file.
  close(errPipe[1]);
  if (line.pty) result.ptyModesBefore = line.pty->ModesAtStart();
  const pid_t pid = door.Forked() ? door.Pid() : -1;
  if (options.started && pid > 0) options.started(pid);
  // Must be duplicated before the originals are closed below. A duplicate shares its file status
  // flags with the door's descriptor, so changes the door makes show up here. Listen has no
  // childIn, so this stays -1.
  int sharedInput = !options.shareInput                      ? -1
                    : options.wiring == Wiring::Door32Socket ? dup(line.childSocket)
                    : options.wiring == Wiring::Pty          ? (line.pty->Slave() >= 0 ? dup(line.pty->Slave()) : -1)
                                                             : dup(line.childIn);
  if (line.childIn >= 0) close(line.childIn);
  if (line.childOut >= 0 && line.childOut != line.childIn) close(line.childOut);
  if (line.childSocket >= 0) close(line.childSocket);
  if (pid > 0 && line.listener >= 0) {
    // The BBS waits for the door to connect, or to end without it.
    auto waited = SteadyClock::now();
    while (MillisecondsSince(waited) < options.timeoutMs) {
      pollfd p{line.listener, POLLIN, 0};
      // The short wait lets the loop notice a door that ends without connecting.
      if (poll(&p, 1, 20) == 1) {
        line.callerRead = line.callerWrite = accept4(line.listener, nullptr, nullptr, SOCK_CLOEXEC);
        break;
      }
      if (!door.Running()) {
        result.status = door.Status().exited ? door.Status().code : -1;
        ReadInto(errPipe[0], result.errors);
        close(line.listener);
        close(errPipe[0]);
        result.seconds = MillisecondsSince(start) / 1000.0;
        return result;
      }
    }
    close(line.listener);
    // callerRead is still -1 when the time ran out or accept4 failed.
    result.accepted = line.callerRead >= 0;
    if (!result.accepted) {
      door.Kill();
      close(errPipe[0]);
      return result;
    }
  }
  if (pid < 0) {
    if (line.listener >= 0) close(line.listener);
    if (sharedInput >= 0) close(sharedInput);
    // After a failed fork PtyProcess has already closed its master, so callerRead must not be
    // closed again.
    if (!line.pty) {
      if (line.callerWrite != line.callerRead) CloseQuietly(line.callerWrite);
      CloseQuietly(line.callerRead);
    }
    close(errPipe[0]);
    return result;
  }
  // Without this, one read or write could block the loop past the timeout.
  SetNonBlocking(line.callerRead);
  if (line.callerWrite != line.callerRead) SetNonBlocking(line.callerWrite);
  SetNonBlocking(errPipe[0]);
  const bool socket = options.wiring == Wiring::SocketPair || options.wiring == Wiring::Door32Socket ||
                      options.wiring == Wiring::Listen;

  std::deque<std::string> chunks;  // writes still to make, in order
  // Far in the past, so that the first write doesn't wait for the gap.
  double lastWriteMs = -1e9;
  bool chunkStarted = false;  // the front chunk is partly written
  bool inputQueued = false;
  size_t nextScript = 0;
  size_t scriptFrom = 0;  // where the next trigger is looked for
  bool hangUpWanted = false, hungUp = false;
  bool outOpen = true;
  double lastOutputMs = 0;

  auto hangUp = [&] {
    if (hungUp) return;
    hungUp = true;
    if (options.wiring == Wiring::Pipes) {
      CloseQuietly(line.callerWrite);
    } else if (options.wiring == Wiring::Pty) {
      // The BBS closes its side: the door's terminal hangs up.
      line.pty->Modes(result.ptyModesAfter);
      line.pty->HangUp();
      line.callerRead = line.callerWrite = -1;
      outOpen = false;
    } else {
      // Only the sending side closes, so the door's remaining output can still be read.
      shutdown(line.callerWrite, SHUT_WR);
    }
  };

  for (;;) {
    const double now = MillisecondsSince(start);
    if (!inputQueued && now >= options.inputDelayMs) {
      if (!options.input.empty()) chunks.push_back(options.input);
      inputQueued = true;
    }
    // One pass can release several steps. With output "Name: Pass: " and triggers "Name:" and
    // "Pass:", scriptFrom goes from 0 to 5 to 11 and both replies are queued. An empty trigger
    // matches at once.
    while (inputQueued && nextScript < options.script.size()) {
      const std::string& trigger = options.script[nextScript].first;
      size_t at = result.output.find(trigger, scriptFrom);
      if (at == std::string::npos) break;
      scriptFrom = at + trigger.size();
      chunks.push_back(options.script[nextScript].second);
      ++nextScript;
    }
    const bool scripted = inputQueued && nextScript == options.script.size();
    if (scripted && options.responder && !hangUpWanted && !hungUp) {
      Reply reply = options.responder(result.output, static_cast<int>(now - lastOutputMs));
      for (std::string& w : reply.writes) chunks.push_back(std::move(w));
      hangUpWanted = reply.hangUp;
    }
    if (scripted && !options.responder && options.closeAfterInput) hangUpWanted = true;

    // One write at a time, the gap apart; a partial write goes on at once.
    if (!chunks.empty() && !hungUp && (chunkStarted || now - lastWriteMs >= options.chunkGapMs)) {
      std::string& front = chunks.front();
      // An empty chunk counts as a write of 0 bytes: it is removed and starts the gap anew.
      ssize_t n = front.empty() ? 0
                  : socket      ? send(line.callerWrite, front.data(), front.size(), MSG_NOSIGNAL)
                                : write(line.callerWrite, front.data(), front.size());
      if (n >= 0) {
        front.erase(0, static_cast<size_t>(n));
        chunkStarted = !front.empty();
        if (front.empty()) chunks.pop_front();
        lastWriteMs = now;
      } else if (errno != EAGAIN && errno != EINTR) {
        // Emptying the queue also lets a wanted hang-up go ahead.
        chunks.clear();  // the door's end is gone
      }
    }
    if (hangUpWanted && chunks.empty()) hangUp();

    pollfd fds[2];
    nfds_t count = 0;
    if (outOpen) fds[count++] = pollfd{line.callerRead, POLLIN, 0};
    fds[count++] = pollfd{errPipe[0], POLLIN, 0};
    // Sleeps no longer than the gap while writes wait: a gap of 0 gives 1 ms, 5 gives 5, 100 gives
    // 20.
    int wait = chunks.empty() ? 20 : std::max(1, std::min(20, options.chunkGapMs));
    poll(fds, count, wait);

    if (outOpen) {
      size_t before = result.output.size();
      // Tried whatever poll reported, since the descriptor doesn't block.
      outOpen = ReadInto(line.callerRead, result.output);
      if (result.output.size() > before) {
        lastOutputMs = MillisecondsSince(start);
        if (options.wiring == Wiring::Pty && !result.ptyModesSeen) {
          result.ptyModesSeen = line.pty->Modes(result.ptyModesInCall);
        }
      }
    }
    ReadInto(errPipe[0], result.errors);

    if (!door.Running()) {
      // Drain what is left, then stop.
      for (int i = 0; i < 50 && outOpen && ReadInto(line.callerRead, result.output); ++i) {
      }
      while (ReadInto(errPipe[0], result.errors)) {
        pollfd p{errPipe[0], POLLIN, 0};
        if (poll(&p, 1, 0) != 1) break;
      }
      result.status = door.Status().exited ? door.Status().code : -1;
      break;
    }
    if (MillisecondsSince(start) > options.timeoutMs) {
      door.Kill();
      result.status = -1;
      break;
    }
  }
  result.seconds = MillisecondsSince(start) / 1000.0;
  if (sharedInput >= 0) {
    // Read before RoundTrip, which sets O_NONBLOCK on this same descriptor.
    result.inputFlagsAfter = fcntl(sharedInput, F_GETFL);
    // After a hang-up the caller can no longer send, so lineKept can be true only if the line was
    // not hung up.
    if (socket && line.callerRead >= 0) result.lineKept = RoundTrip(sharedInput, line.callerRead);
    close(sharedInput);
  }
  if (line.pty) {
    // If hangUp already ran, this fails and leaves the modes it saved.
    line.pty->Modes(result.ptyModesAfter);
    line.pty->HangUp();
  } else {
    if (line.callerWrite != line.callerRead) CloseQuietly(line.callerWrite);
    CloseQuietly(line.callerRead);
  }
  close(errPipe[0]);
  return result;
}

}  // namespace testing_support
