#pragma once
// The door's side of the sysop console: a Unix socket in the working
// directory that one velko-console at a time may attach to during a remote
// call. The door never waits for it: output goes through a bounded queue on
// a non-blocking socket, and a console that falls behind gets one full
// redraw once it reads again instead of the updates it missed.
#include <cstdint>
#include <deque>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/console/console_protocol.h"
#include "platform/console/key_decoder.h"
#include "platform/console/renderer.h"
#include "platform/console/text_screen.h"

namespace platform {

class ConsoleServer {
 public:
  // Unsent output beyond this is dropped for a full redraw later.
  static constexpr size_t QueueLimit = 32 * 1024;

  explicit ConsoleServer(uid_t owner);
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Offers the node's console; an error text when it cannot.
  std::string Listen(int node);
  // Hangs up the console and removes the socket; safe twice.
  void Stop();

  bool Listening() const { return listenFd_ >= 0; }
  bool Attached() const { return link_.fd >= 0; }
  const std::string& SocketPath() const { return path_; }
  size_t Queued() const { return link_.queued; }

  void AddPollFds(std::vector<pollfd>& fds) const;
  // Never waits: accepts or refuses, reads keys and messages, sends output.
  void Service(const std::vector<pollfd>& fds, int64_t nowMs);

  void Present(const TextScreen& screen);
  void Clear();
  void Bell();
  // Asks the console to run the shell and waits until it reports the end
  // or goes away.
  void RunShell();

  KeyDecoder& Keys() { return keys_; }
  const KeyDecoder& Keys() const { return keys_; }

 private:
  struct Link {
    int fd = -1;
    Renderer renderer;
    std::deque<std::string> out;  // whole frames; the first maybe partly sent
    size_t headSent = 0;
    size_t queued = 0;            // unsent bytes
    std::string in;               // received, not yet a whole frame
    bool behind = false;          // updates were dropped: redraw when drained
  };

  void Accept();
  void Refuse(int fd, std::string_view reason);
  void Detach();
  void Queue(ConsoleMessage type, std::string_view payload);
  void DropQueued();
  void Flush();
  bool Read(int64_t nowMs);
  void Handle(const ConsoleFrame& frame, int64_t nowMs);

  uid_t owner_;
  int node_ = 0;
  int listenFd_ = -1;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  Link link_;
  KeyDecoder keys_;
  bool inShell_ = false;
  bool shellOver_ = false;
};

}  // namespace platform
