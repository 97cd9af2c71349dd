#pragma once
// The files the door kit reads by name (a screen file), as a service that
// tests replace with files in memory. The shared files (the data files, the
// league's, the bulletins) are not behind it: what matters of them is their
// locks, renames and modes on a real file system, so the records, the
// league, the bulletins and velko-admin call platform/storage's functions
// and their tests run in a temporary directory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A plain file open for reading.
class ReadFile {
 public:
  virtual ~ReadFile() = default;
  // Its length when it was opened.
  virtual uint64_t Size() const = 0;
  // Up to length bytes from offset on into buffer; fewer only where the
  // file ends, or has been cut short since it was opened, or cannot be
  // read further.
  virtual size_t ReadAt(uint64_t offset, char* buffer, size_t length) = 0;
};

class Files {
 public:
  virtual ~Files() = default;
  // The plain file that answers name without regard to letter case, open
  // for reading; nothing when there is none or it cannot be opened (a
  // directory, a FIFO, a device, no permission, a link that another user
  // can have put there).
  virtual std::unique_ptr<ReadFile> OpenRead(const std::string& name) = 0;
  // Where the reason goes when a file that is there is not opened ("TITLE.ANS:
  // is a symbolic link of another user"): the sysop's log.
  virtual void TellRefusalsTo(std::function<void(const std::string&)> tell) { (void)tell; }
};

}  // namespace platform
