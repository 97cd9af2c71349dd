#pragma once
// The door's spool: the directory its packets wait in until the mailer
// has sent them, which the mailer (as its flow lines ask) removes them
// from, so the mailer's group may write it. What takes a name there is
// always a file the door wrote whole: each is written in a staging
// directory of the door's own in it and renamed into place.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/file_walk.h"
#include "platform/storage/files.h"
#include "platform/storage/staging.h"

namespace platform {

class SpoolDirectory {
 public:
  // dir (made, writable by its group, when missing; never through a link).
  FileStatus Open(const std::string& dir);
  // The absolute path of name in it, for a flow line.
  std::string PathOf(const std::string& name) const;

  // The file name replaced whole by contents.
  FileStatus Write(const std::string& name, std::string_view contents);
  // from's file under the name to (replacing what is there); from goes.
  FileStatus Rename(const std::string& from, const std::string& to) const;
  // A second name to for from's file (one file, so it is stored once),
  // replacing what is there; from stays.
  FileStatus Link(const std::string& from, const std::string& to);
  // What name is (device and inode), when it is a plain file.
  std::optional<FileId> IdOf(const std::string& name) const;
  FileStatus Remove(const std::string& name) const;
  // Its names, in byte order.
  std::vector<std::string> Names() const;
  // Removes what killed runs of the door's user left in it: staging
  // directories (see RemoveLeftovers in platform/staging.h).
  void RemoveLeftovers() const;

 private:
  FileStatus Staging();

  std::string dir_;
  std::string absolute_;
  Descriptor fd_;
  StagingDirectory staging_;
};

}  // namespace platform
