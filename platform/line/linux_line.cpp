#include "platform/line/linux_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/line/loopback.h"
#include "platform/time/signals.h"

namespace platform {

namespace {

// Telnet command bytes (RFC 854).
constexpr unsigned char Iac = 255;   // interpret as command
constexpr unsigned char Se = 240;    // end of subnegotiation
constexpr unsigned char Sb = 250;    // start of subnegotiation
constexpr unsigned char Will = 251;  // WILL, WONT, DO, DONT: 251 to 254
constexpr unsigned char Dont = 254;

// Software flow control bytes.
constexpr unsigned char Xon = 17;   // Ctrl+Q
constexpr unsigned char Xoff = 19;  // Ctrl+S

bool IsSocket(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// What one end of the line is, found once when the port opens: a stat,
// and for a terminal its modes and whether it answers for modem lines (a
// serial tty does; a pseudo-terminal does not).
struct EndKind {
  bool socket = false;
  bool tty = false;
  bool modemLines = false;
  bool sameTerminal = false;  // the other end's terminal: its modes are these
  dev_t device = 0;
  termios modes{};
};

// What fd is; other, when given, is the other end, already probed.
EndKind Probe(int fd, const EndKind* other = nullptr) {
  EndKind kind;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return kind;
  kind.socket = S_ISSOCK(st.st_mode);
  if (!S_ISCHR(st.st_mode)) return kind;
  // One terminal on both descriptors (a BBS's pseudo-terminal as standard
  // input and output) has one set of modes.
  if (other != nullptr && other->tty && other->device == st.st_rdev) {
    kind = *other;
    kind.sameTerminal = true;
    return kind;
  }
  if (tcgetattr(fd, &kind.modes) != 0) return kind;
  kind.tty = true;
  kind.device = st.st_rdev;
  int bits = 0;
  kind.modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  return kind;
}

bool HungUpTerminal(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Raw 8-bit mode: every byte passes both ways unchanged, none is echoed or
// taken as a signal. XON/XOFF is done by the line itself, so IXON stays off.
termios RawModes(termios modes, bool hardwareFlow) {
  modes.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
#ifdef IUCLC
  modes.c_iflag &= ~IUCLC;
#endif
  modes.c_oflag &= ~OPOST;
  modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~(CSIZE | PARENB);
  modes.c_cflag |= CS8 | CREAD;
  if (hardwareFlow) modes.c_cflag |= CRTSCTS;
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// Points fd at /dev/null: our end of the line is let go, yet the number
// stays taken, so no file opened later can receive the caller's bytes.
void ReleaseDescriptor(int fd) {
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  if (null != fd) {
    dup2(null, fd);
    close(null);
  }
}

using SteadyClock = std::chrono::steady_clock;

int MillisecondsSince(SteadyClock::time_point start) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
  return static_cast<int>(std::min<long long>(elapsed.count(), 1 << 30));
}

}  // namespace

LinuxLine::LinuxLine(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {}

LinuxLine::~LinuxLine() {
  ClosePort();
  if (ownSocket_ >= 0) close(ownSocket_);
}

bool LinuxLine::UseSocket(int fd) {
  if (open_ || !IsSocket(fd)) return false;
  inFd_ = outFd_ = fd;
  telnet_ = !raw_;
  return true;
}

void LinuxLine::SetRaw(bool raw) {
  raw_ = raw;
  if (raw_) telnet_ = false;
}

std::string LinuxLine::ConnectLoopback(int port) {
  if (open_) return "the line is open already";
  std::string error;
  int fd = ConnectLoopbackSocket(port, error);
  if (fd < 0) return error;
  if (ownSocket_ >= 0) close(ownSocket_);
  ownSocket_ = fd;
  UseSocket(fd);
  return {};
}

void LinuxLine::OpenPort(int flowControl) {
  if (open_) return;
  open_ = true;
  xonXoff_ = flowControl == 1 || flowControl == 3;
  paused_ = inputEnded_ = carrierDetectLost_ = writeFailed_ = false;
  telnetState_ = Telnet::Data;
  afterCr_ = false;
  head_ = count_ = 0;
  const EndKind in = Probe(inFd_);
  const EndKind out = outFd_ == inFd_ ? in : Probe(outFd_, &in);
  inSocket_ = in.socket;
  inTty_ = in.tty;
  outSocket_ = out.socket;
  modemFd_ = in.modemLines ? inFd_ : (out.modemLines ? outFd_ : -1);
  // Both ends' modes as found before either was changed, so that one
  // terminal on two descriptors gets its own modes back.
  Prepare(savedIn_, inFd_, in.tty ? &in.modes : nullptr, in.socket, flowControl);
  if (outFd_ != inFd_) {
    Prepare(savedOut_, outFd_, out.tty && !out.sameTerminal ? &out.modes : nullptr, out.socket, flowControl);
  }
  const EndKind& modem = modemFd_ == inFd_ ? in : out;
  watchCarrierDetect_ = modemFd_ >= 0 && !(modem.modes.c_cflag & CLOCAL);
}

void LinuxLine::Prepare(SavedModes& saved, int fd, const termios* modes, bool socket, int flowControl) {
  saved = SavedModes{};
  saved.fd = fd;
  if (fd < 0) return;
  if (modes) {
    saved.modes = *modes;
    saved.haveTermios = true;
    bool hardwareFlow = fd == modemFd_ && (flowControl == 2 || flowControl == 3);
    termios raw = RawModes(saved.modes, hardwareFlow);
    tcsetattr(fd, TCSANOW, &raw);
  }
  // A socket is read and written with MSG_DONTWAIT and keeps its flags,
  // which it shares with the BBS that handed it over.
  if (socket) return;
  saved.flags = fcntl(fd, F_GETFL);
  if (saved.flags < 0) return;
  saved.haveFlags = true;
  // A descriptor that shares its open file with the other end has its flag.
  if ((saved.flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, saved.flags | O_NONBLOCK);
}

void LinuxLine::PutBack(SavedModes& saved) {
  if (saved.haveTermios) tcsetattr(saved.fd, TCSANOW, &saved.modes);
  if (saved.haveFlags) fcntl(saved.fd, F_SETFL, saved.flags);
  saved = SavedModes{};
}

// The output side first: when both are one terminal, the modes found on
// the input (saved before anything changed) are the ones that stay.
void LinuxLine::PutBackAll() {
  PutBack(savedOut_);
  PutBack(savedIn_);
}

void LinuxLine::ClosePort() {
  if (!open_) return;
  Flush();
  PutBackAll();
  open_ = false;
}

int LinuxLine::PollFd() const {
  bool watch = open_ && !hungUp_ && !inputEnded_ && count_ < ReceiveCapacity;
  return watch ? inFd_ : -1;
}

void LinuxLine::Receive() {
  if (!open_ || hungUp_ || inputEnded_ || inFd_ < 0) return;
  CheckCarrierDetect();
  // The idle wait's poll has just found nothing to read: until the next
  // poll, a key poll costs no empty reads.
  if (quiet_) return;
  // Keys enough wait already. While output is stopped, reading goes on
  // regardless, so that the XON is seen.
  if (count_ >= ReceiveLowWater && !paused_) return;
  drainedByRead_ = false;
  unsigned char buffer[4096];
  // A bounded number of reads, so that a flood cannot hold the door here.
  for (int round = 0; round < 64 && (count_ < ReceiveCapacity || paused_); ++round) {
    // While output is stopped, reading goes on past a full buffer (the
    // excess is lost, as in a UART overrun) so that the XON is still seen.
    size_t want = count_ < ReceiveCapacity ? std::min(sizeof buffer, ReceiveCapacity - count_) : sizeof buffer;
    ssize_t n = inSocket_ ? recv(inFd_, buffer, want, MSG_DONTWAIT) : read(inFd_, buffer, want);
    if (n > 0) {
      TakeBytes(buffer, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < want) {
        drainedByRead_ = true;
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      drainedByRead_ = true;
      break;
    }
    // A terminal with VMIN and VTIME 0 reads nothing as 0 bytes, even with
    // O_NONBLOCK; only its hang-up is an end.
    if (n == 0 && inTty_ && !HungUpTerminal(inFd_)) {
      drainedByRead_ = true;
      break;
    }
    // End of file, a hang-up (EIO on a pseudo-terminal) or another error.
    inputEnded_ = true;
    break;
  }
}

void LinuxLine::TakeBytes(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (telnet_) {
      TakeTelnet(bytes[i]);
    } else {
      TakeData(bytes[i]);
    }
  }
}

// The parser keeps its state between reads, so a command split anywhere
// across two reads is still consumed whole.
void LinuxLine::TakeTelnet(unsigned char byte) {
  switch (telnetState_) {
    case Telnet::Data:
      if (byte == Iac) {
        telnetState_ = Telnet::Command;
      } else {
        TakeData(byte);
      }
      break;
    case Telnet::Command:
      telnetState_ = Telnet::Data;
      if (byte == Iac) TakeData(byte);
      if (byte >= Will && byte <= Dont) telnetState_ = Telnet::Option;
      if (byte == Sb) telnetState_ = Telnet::Subnegotiation;
      break;
    case Telnet::Option:
      telnetState_ = Telnet::Data;
      break;
    case Telnet::Subnegotiation:
      if (byte == Iac) telnetState_ = Telnet::SubnegotiationCommand;
      break;
    case Telnet::SubnegotiationCommand:
      telnetState_ = byte == Se ? Telnet::Data : Telnet::Subnegotiation;
      break;
  }
}

void LinuxLine::TakeData(unsigned char byte) {
  if (xonXoff_ && (byte == Xon || byte == Xoff)) {
    // Taken as it arrives, as a UART driver does, so an XOFF stops output
    // even while earlier keys still wait to be read.
    paused_ = byte == Xoff;
    return;
  }
  // A telnet end of line is CR LF or CR NUL, and not every BBS strips the
  // second byte before it reaches the door: the door knows only the CR. A
  // lone LF or NUL is still a key.
  bool endOfLineTail = afterCr_ && (byte == 0 || byte == '\n');
  afterCr_ = byte == '\r';
  if (endOfLineTail) return;
  if (count_ == ReceiveCapacity) return;
  ring_[(head_ + count_) % ReceiveCapacity] = byte;
  ++count_;
}

void LinuxLine::CheckCarrierDetect() {
  if (!watchCarrierDetect_ || carrierDetectLost_) return;
  int bits = 0;
  if (ioctl(modemFd_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR)) carrierDetectLost_ = true;
}

bool LinuxLine::ByteWaiting() {
  if (count_ == 0) Receive();
  return count_ > 0;
}

int LinuxLine::ReadByte() {
  if (!ByteWaiting()) return 0;
  return TakeReceived();
}

int LinuxLine::TakeReceived() {
  if (count_ == 0) return -1;
  unsigned char byte = ring_[head_];
  head_ = (head_ + 1) % ReceiveCapacity;
  --count_;
  return byte;
}

// Everything the caller has sent so far goes, also what still waits in the
// kernel (a bounded number of rounds, so a flood cannot hold the door).
void LinuxLine::FlushInput() {
  quiet_ = false;
  for (int round = 0; round < 16; ++round) {
    head_ = count_ = 0;
    Receive();
    if (count_ == 0) break;
  }
  head_ = count_ = 0;
}

size_t LinuxLine::DropUntil(unsigned char byte) {
  size_t dropped = 0;
  while (count_ > 0 && ring_[head_] != byte) {
    head_ = (head_ + 1) % ReceiveCapacity;
    --count_;
    ++dropped;
  }
  return dropped;
}

bool LinuxLine::CarrierLost() {
  if (!open_) return hungUp_;
  if (count_ == 0) Receive();
  if (hungUp_ || writeFailed_ || carrierDetectLost_ || HangupSignalled()) return true;
  // The end of the input counts only once every byte received before it has
  // been read: a caller (or a script) that sends its keys and closes its end
  // is still served to the last key.
  return inputEnded_ && count_ == 0;
}

void LinuxLine::Send(std::string_view bytes) {
  if (!open_ || OutputDead()) return;
  if (out_.size() >= SendLimit) Flush();
  if (!telnet_) {
    out_.append(bytes);
    return;
  }
  for (char c : bytes) {
    out_ += c;
    if (static_cast<unsigned char>(c) == Iac) out_ += c;  // a data 255 travels as IAC IAC
  }
}

long LinuxLine::WriteSome(const char* bytes, size_t count) {
  if (outSocket_) return send(outFd_, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
  return write(outFd_, bytes, count);
}

// A wait for XON that can never end (the input is gone) is given up at
// once; a hang-up or a dropped DCD ends any wait while carrier watching is on.
bool LinuxLine::GiveUpWaiting() const {
  if (paused_ && inputEnded_) return true;
  return carrierWatch_ && (HangupSignalled() || carrierDetectLost_);
}

void LinuxLine::WaitForLine(int milliseconds) {
  pollfd fds[2];
  nfds_t n = 0;
  // The input is watched where a read would follow: while output is
  // stopped, or when the ring takes a block again.
  short inEvents = (!inputEnded_ && (paused_ || count_ < ReceiveLowWater)) ? POLLIN : 0;
  short outEvents = paused_ ? 0 : POLLOUT;
  if (inFd_ == outFd_) {
    fds[n++] = pollfd{inFd_, static_cast<short>(inEvents | outEvents), 0};
  } else {
    if (inEvents != 0) fds[n++] = pollfd{inFd_, inEvents, 0};
    if (outEvents != 0) fds[n++] = pollfd{outFd_, outEvents, 0};
  }
  int ready = poll(fds, n, milliseconds);
  // A watched input that showed nothing spares the looks until the next
  // poll an empty read (on a pseudo-terminal, each waits for the kernel's
  // own buffer work).
  short seen = POLLIN;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].fd == inFd_ && (fds[i].events & POLLIN) != 0) seen = fds[i].revents;
  }
  quiet_ = ready >= 0 && (seen & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void LinuxLine::AfterPoll(short revents) {
  quiet_ = revents == 0;
  Receive();
  // The line has just been read empty: the next flush need not look for an
  // XOFF before it writes.
  flushReadDone_ = quiet_ || drainedByRead_;
}

void LinuxLine::Flush() {
  if (out_.empty()) return;
  if (!open_ || OutputDead()) {
    out_.clear();
    return;
  }
  size_t done = 0;
  auto lastProgress = SteadyClock::now();
  while (done < out_.size()) {
    if (!flushReadDone_) Receive();  // an XOFF or XON may have come in
    flushReadDone_ = false;
    if (GiveUpWaiting()) break;
    if (!paused_) {
      long n = WriteSome(out_.data() + done, out_.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        lastProgress = SteadyClock::now();
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        writeFailed_ = true;  // the peer is gone
        break;
      }
    }
    int left = sendWaitLimitMs_ - MillisecondsSince(lastProgress);
    if (left <= 0) {
      writeFailed_ = true;  // no node may hang forever on a stopped caller
      break;
    }
    WaitForLine(left);
  }
  out_.clear();
}

void LinuxLine::SetDTR(bool raise) {
  if (raise || !open_ || hungUp_) return;
  out_.clear();
  hungUp_ = true;
  if (inSocket_ || outSocket_) {
    if (inSocket_) shutdown(inFd_, SHUT_RDWR);
    if (outSocket_) shutdown(outFd_, SHUT_RDWR);
    return;
  }
  int dtr = TIOCM_DTR;
  if (modemFd_ >= 0 && ioctl(modemFd_, TIOCMBIC, &dtr) == 0) return;
  HangUpDescriptors();
}

// A pipe or a pseudo-terminal hangs up when our ends go: put the modes back
// first, since nothing can reach the descriptors afterwards.
void LinuxLine::HangUpDescriptors() {
  PutBackAll();
  ReleaseDescriptor(inFd_);
  if (outFd_ != inFd_) ReleaseDescriptor(outFd_);
}

}  // namespace platform
