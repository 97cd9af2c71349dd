#include "platform/storage/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool AppendLogLine(const std::string& path, const std::string& line) {
  // Never through a symbolic link, never waiting on a FIFO or a device;
  // a new log gets the mode the umask leaves.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    // One write, so that lines of nodes logging at once never interleave.
    // A line is one line: a word or a name with a line end or an ESC in it
    // (from a command line, a configuration file, a caller) can neither
    // fake a line of its own nor act on the terminal that shows the log.
    std::string text = line;
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
    text += "\n";
    ssize_t n;
    do {
      n = write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(text.size());
  }
  close(fd);
  return ok;
}

}  // namespace platform
