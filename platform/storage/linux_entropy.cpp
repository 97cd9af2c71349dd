#include "platform/storage/linux_entropy.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Reads until length bytes are in or read gives up; how many came.
template <typename Read>
size_t ReadFully(unsigned char* bytes, size_t length, Read read) {
  size_t got = 0;
  while (got < length) {
    ssize_t n = read(bytes + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

bool ReadEntropy(unsigned char* bytes, size_t length) {
  if (ReadFully(bytes, length, [](unsigned char* at, size_t n) { return getrandom(at, n, 0); }) == length) {
    return true;
  }
  // A kernel or a sandbox without getrandom.
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = ReadFully(bytes, length, [fd](unsigned char* at, size_t n) { return read(fd, at, n); });
  close(fd);
  return got == length;
}

}  // namespace platform
