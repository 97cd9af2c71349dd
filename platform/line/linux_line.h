#pragma once
// The caller's line on Linux: standard input and output as the BBS hands
// them over (a pseudo-terminal, a pipe, a socket, a serial tty), or the
// telnet socket of a DOOR32.SYS start.
#include <termios.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/line/line.h"
#include "platform/time/signals.h"

namespace platform {

class LinuxLine final : public Line {
 public:
  // The descriptors are not touched before OpenPort: in local mode they
  // belong to the local console.
  explicit LinuxLine(int inFd = 0, int outFd = 1);
  ~LinuxLine() override;
  LinuxLine(const LinuxLine&) = delete;
  LinuxLine& operator=(const LinuxLine&) = delete;

  bool UseSocket(int fd) override;
  void SetRaw(bool raw) override;
  std::string ConnectLoopback(int port) override;
  void OpenPort(int flowControl) override;
  void ClosePort() override;
  bool ByteWaiting() override;
  int ReadByte() override;
  int TakeReceived() override;
  void FlushInput() override;
  size_t DropUntil(unsigned char byte) override;
  bool CarrierLost() override;
  void SetCarrierWatch(bool on) override { carrierWatch_ = on; }
  void Send(std::string_view bytes) override;
  void Flush() override;
  void SetDTR(bool raise) override;

  // For the idle wait: the descriptor to watch for the caller's bytes (-1
  // when there is none to watch), whether a poll has something to see at
  // once (received bytes, the end of the input, a hang-up), and the
  // non-blocking reads that fill the receive buffer.
  int PollFd() const;
  bool InputPending() const {
    return open_ && (count_ > 0 || inputEnded_ || hungUp_ || carrierDetectLost_ || writeFailed_ || HangupSignalled());
  }
  // The idle wait's poll saw these events on the input (0: none in time).
  void AfterPoll(short revents);
  void Receive();

  // The longest a send waits for XON or for room to write before the
  // carrier counts as lost.
  void SetSendWaitLimit(int milliseconds) { sendWaitLimitMs_ = milliseconds; }

 private:
  // How a descriptor was found, to be put back by ClosePort.
  struct SavedModes {
    int fd = -1;
    bool haveTermios = false;
    termios modes{};
    bool haveFlags = false;
    int flags = 0;
  };
  // Where the telnet command parser stands between reads.
  enum class Telnet { Data, Command, Option, Subnegotiation, SubnegotiationCommand };

  static constexpr size_t ReceiveCapacity = 8192;  // the receive ring buffer
  // The ring is filled again only once fewer bytes than this wait in it, so
  // a flood is read in blocks, never a byte for each byte taken.
  static constexpr size_t ReceiveLowWater = ReceiveCapacity / 2;
  // Output beyond this goes out at once, whatever the polls do.
  static constexpr size_t SendLimit = 64 * 1024;

  // modes: the terminal's as found, or null for no terminal.
  void Prepare(SavedModes& saved, int fd, const termios* modes, bool socket, int flowControl);
  void PutBack(SavedModes& saved);
  void PutBackAll();
  void TakeBytes(const unsigned char* bytes, size_t count);
  void TakeTelnet(unsigned char byte);
  void TakeData(unsigned char byte);
  void CheckCarrierDetect();
  bool OutputDead() const { return hungUp_ || writeFailed_; }
  bool GiveUpWaiting() const;
  long WriteSome(const char* bytes, size_t count);
  void WaitForLine(int milliseconds);
  void HangUpDescriptors();

  int inFd_;
  int outFd_;
  int ownSocket_ = -1;  // connected by ConnectLoopback; closed with the line object
  bool open_ = false;
  bool telnet_ = false;  // DOOR32.SYS socket: telnet commands are consumed
  bool raw_ = false;     // -RAW: never telnet
  bool inSocket_ = false;
  bool inTty_ = false;
  bool outSocket_ = false;
  bool xonXoff_ = false;
  bool paused_ = false;  // the caller sent XOFF
  int modemFd_ = -1;  // a serial tty with DTR and DCD, or none
  bool watchCarrierDetect_ = false;  // ... and without CLOCAL
  bool carrierWatch_ = false;
  bool inputEnded_ = false;
  bool quiet_ = false;           // the idle wait's last poll found nothing to read
  bool drainedByRead_ = false;   // the last receive read the kernel's buffer empty
  bool flushReadDone_ = false;   // read empty since the idle wait: no look before writing
  bool carrierDetectLost_ = false;
  bool writeFailed_ = false;
  bool hungUp_ = false;
  int sendWaitLimitMs_ = 180 * 1000;  // the call clock's inactivity limit
  SavedModes savedIn_;
  SavedModes savedOut_;

  Telnet telnetState_ = Telnet::Data;
  bool afterCr_ = false;
  std::array<unsigned char, ReceiveCapacity> ring_{};
  size_t head_ = 0;
  size_t count_ = 0;
  std::string out_;
};

}  // namespace platform
