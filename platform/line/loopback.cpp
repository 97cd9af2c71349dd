#include "platform/line/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// A BBS that listens has its port ready before it starts the door; a
// connection that is not made within this long never will be.
constexpr int ConnectWaitMs = 10000;

std::string Reason(int error) { return std::strerror(error); }

// Waits for a non-blocking connect to finish; 0 or the error it ended with.
int FinishConnect(int fd) {
  pollfd p{fd, POLLOUT, 0};
  int n;
  do {
    n = poll(&p, 1, ConnectWaitMs);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return ETIMEDOUT;
  if (n < 0) return errno;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

int ConnectLoopbackSocket(int port, std::string& error) {
  // Not inherited by the sysop's shell.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = Reason(errno);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int failure = result == 0 ? 0 : errno;
  if (failure == EINPROGRESS || failure == EINTR) failure = FinishConnect(fd);
  if (failure != 0) {
    close(fd);
    error = Reason(failure);
    return -1;
  }
  // The line already gathers each screen into one write: keys echo at once.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Blocking, as a BBS hands its sockets over; the line reads and writes
  // it without waiting all the same.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace platform
