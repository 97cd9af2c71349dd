/*
 * Turns a name into a path with FindFile, opens it and, when it is a regular file, hands the
 * descriptor to a reader that closes it on destruction; otherwise the caller gets a null pointer.
 */
#include "platform/storage/linux_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/storage/files.h"

namespace platform {

namespace {

class DiskFile : public ReadFile {
 public:
  DiskFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~DiskFile() override { close(fd_); }
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  uint64_t Size() const override { return size_; }

  // pread leaves no file position behind, so calls may come in any order. A count below length
  // means end of file or a read error alike.
  size_t ReadAt(uint64_t offset, char* buffer, size_t length) override {
    size_t got = 0;
    while (got < length) {
      ssize_t n = pread(fd_, buffer + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

 private:
  int fd_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<ReadFile> LinuxFiles::OpenRead(const std::string& name) {
  std::optional<std::string> path = FindFile(name);
  if (!path) return nullptr;
  // O_NONBLOCK: a FIFO put in the file's place must not hang the call.
  int fd = open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // From here the DiskFile owns fd; its size stays the one seen at open.
  return std::make_unique<DiskFile>(fd, static_cast<uint64_t>(st.st_size));
}

}  // namespace platform
