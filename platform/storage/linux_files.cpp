#include "platform/storage/linux_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/storage/file_walk.h"
#include "platform/storage/files.h"

namespace platform {

namespace {

// The largest file kept whole in memory from its first read: a screen
// file is a few kilobytes, and each piece of its display is then no read
// of its own.
constexpr uint64_t KeptWhole = 64 * 1024;

class DiskFile : public ReadFile {
 public:
  DiskFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~DiskFile() override { close(fd_); }
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  uint64_t Size() const override { return size_; }

  size_t ReadAt(uint64_t offset, char* buffer, size_t length) override {
    if (size_ <= KeptWhole) {
      if (!whole_) {
        whole_ = std::string(static_cast<size_t>(size_), '\0');
        whole_->resize(Read(0, whole_->data(), whole_->size()));
      }
      if (offset >= whole_->size()) return 0;
      size_t got = std::min(length, whole_->size() - static_cast<size_t>(offset));
      std::memcpy(buffer, whole_->data() + offset, got);
      return got;
    }
    return Read(offset, buffer, length);
  }

 private:
  size_t Read(uint64_t offset, char* buffer, size_t length) {
    size_t got = 0;
    while (got < length) {
      ssize_t n = pread(fd_, buffer + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

  int fd_;
  uint64_t size_;
  std::optional<std::string> whole_;
};

}  // namespace

std::unique_ptr<ReadFile> LinuxFiles::OpenRead(const std::string& name) {
  // The name as written first: one open, no look into the directory.
  FileStatus status;
  // O_NONBLOCK: a FIFO put in the file's place must not hang the call.
  int fd = OpenWalked(name, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, "cannot be read", status);
  if (fd < 0 && status.error == ENOENT) {
    std::optional<std::string> path = FindOtherSpelling(name);
    if (path && *path != name) fd = OpenWalked(*path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, "cannot be read", status);
  }
  if (fd < 0) {
    // A link refused is the sysop's to know of; a missing file is no news.
    if (tell_ && status.error == 0 && !status.failed.empty()) tell_(status.file + ": " + status.Reason());
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<DiskFile>(fd, static_cast<uint64_t>(st.st_size));
}

}  // namespace platform
