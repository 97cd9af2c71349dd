#pragma once
// The caller's line: what stands in for the serial-port library.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class Line {
 public:
  virtual ~Line() = default;

  // DOOR32.SYS socket mode: when fd is an open socket it becomes the
  // caller's line (telnet commands on it are consumed) and true is returned.
  virtual bool UseSocket(int fd) {
    (void)fd;
    return false;
  }
  // The -RAW switch: the BBS has done the telnet work already (a relay
  // socket), so no byte of the socket or the line is a telnet command and
  // a data 255 travels as it is. Told before the line is taken.
  virtual void SetRaw(bool raw) { (void)raw; }
  // The -S switch: connects to 127.0.0.1 on port and takes the connection
  // as the caller's line, as a DOOR32.SYS socket. Returns an empty text, or
  // why there is no connection.
  virtual std::string ConnectLoopback(int port) {
    (void)port;
    return "no network";
  }

  // Puts the line in raw 8-bit mode; flow control 3 turns on XON/XOFF.
  virtual void OpenPort(int flowControl) = 0;
  // Restores the line as it was found; the BBS keeps the call.
  virtual void ClosePort() = 0;

  // Receive buffer (filled by non-blocking reads).
  virtual bool ByteWaiting() = 0;
  virtual int ReadByte() = 0;  // 0 when none
  // The next of the bytes received already, without reading the line for
  // more; -1 when none is left.
  virtual int TakeReceived() { return ByteWaiting() ? ReadByte() : -1; }
  virtual void FlushInput() = 0;
  // Drops the received bytes that wait before the next `byte` (all that
  // wait when none of them is it), without reading more; returns how many.
  // A wait for one key takes the bytes that change nothing so, in bulk.
  virtual size_t DropUntil(unsigned char byte) {
    (void)byte;
    return 0;
  }

  // Carrier: lost on end of file, hang-up, a failed write or SIGHUP.
  virtual bool CarrierLost() = 0;
  virtual void SetCarrierWatch(bool on) = 0;

  // Output is buffered; Flush writes it out (polls, pauses, shell, exit).
  virtual void Send(std::string_view bytes) = 0;
  virtual void Flush() = 0;

  // SetDTR(false) hangs up.
  virtual void SetDTR(bool raise) = 0;
};

}  // namespace platform
