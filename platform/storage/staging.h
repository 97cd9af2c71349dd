#pragma once
// Where the door makes its new files: a directory of the door's own user,
// made new beside the file to be replaced, that nobody else may change. A
// new file is written there and renamed into place through the
// directory's descriptor, so the file that takes the name is the file the
// door wrote. (A new file in the shared directory itself, under a name
// nobody can guess, can still be seen appear and swapped for a link before
// its rename.) Its maker holds a lock (flock) on it while it lives, so
// that what a killed run left is known at once for what it is.
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/file_walk.h"
#include "platform/storage/files.h"

namespace platform {

class StagingDirectory {
 public:
  // Whether other users may look up names in it; nobody else may ever
  // list it or change it.
  enum class Others { KeptOut, MayLookUp };

  StagingDirectory() = default;
  ~StagingDirectory();
  StagingDirectory(StagingDirectory&& other) noexcept = default;
  StagingDirectory& operator=(StagingDirectory&&) = delete;
  StagingDirectory(const StagingDirectory&) = delete;
  StagingDirectory& operator=(const StagingDirectory&) = delete;

  // Makes one named prefix + RandomNamePart() + suffix in the working
  // directory (MakeIn: in the open directory dir). A failure is told of
  // forFile, the file it was to be made for.
  FileStatus Make(std::string_view prefix, std::string_view suffix, Others others, const std::string& forFile);
  FileStatus MakeIn(int dir, std::string_view prefix, std::string_view suffix, Others others,
                    const std::string& forFile);
  // Those of the pattern in the working directory, whoever made them:
  // directories, never links; in the order of their names. names, when
  // given, is the directory's listing already read.
  static std::vector<StagingDirectory> Find(std::string_view prefix, std::string_view suffix,
                                            const std::vector<std::string>* names = nullptr);

  bool Made() const { return static_cast<bool>(dir_); }
  const std::string& Name() const { return name_; }
  // Made by the door's user: it may write in it, move out of it, remove it.
  bool Own() const;
  // Whoever made it may write file (in the working directory) as well:
  // root, the file's owner, or the group the file is writable by.
  bool OwnerMayWrite(const std::string& file) const;

  // A new file in it, written and flushed to disk, with mode (else the
  // mode of a new file for readers, less the umask).
  FileStatus Write(const std::string& name, std::string_view contents, std::optional<unsigned> mode = std::nullopt,
                   Readers readers = Readers::UserAndGroup);
  // A new file in it, open for writing: its descriptor, or -1 (errno set).
  int Create(const std::string& name, std::optional<unsigned> mode = std::nullopt,
             Readers readers = Readers::UserAndGroup);
  // A second name as for what outside names in the working directory now,
  // when that is the file mustBe: a hard link, which keeps the file's
  // identity for a later look (Same). False where none can be made.
  bool Remember(const std::string& outside, const std::string& as, FileId mustBe);
  // A second name as for its own file name.
  bool Link(const std::string& name, const std::string& as);
  bool Has(const std::string& name) const;
  // Whether name in it and outside in the working directory are one file.
  bool Same(const std::string& name, const std::string& outside) const;
  // The length and the last tailBytes bytes of its plain file name.
  std::optional<FileEnd> ReadEnd(const std::string& name, size_t tailBytes) const;
  // Renames its file name over to in the working directory (MoveOutTo: in
  // the open directory dir).
  FileStatus MoveOut(const std::string& name, const std::string& to);
  FileStatus MoveOutTo(const std::string& name, int dir, const std::string& to);
  // Gives its file name the name to in the open directory dir, unless
  // something has that name already (which counts as done and is kept).
  FileStatus MoveOutUnlessTaken(const std::string& name, int dir, const std::string& to);
  // Its entries reach the disk.
  void Sync() const;
  // Removes its files and itself (only the door's user's own); Keep leaves
  // it in place when it goes out of scope (a month's end that must be
  // finished from it).
  void Remove();
  void Keep() { keep_ = true; }

 private:
  friend bool RemoveEntry(int, const std::string&, const std::function<bool(const struct stat&)>&,
                          StagingDirectory&);
  void Let();

  Descriptor parent_;  // the directory it was made or found in
  Descriptor dir_;
  std::string name_;
  struct stat st_ {};
  bool keep_ = false;
};

// The name of a staging directory of a replace (or a temporary file of an
// earlier version of the door): a name, a dot, a RandomNamePart, ".tmp".
bool IsTemporaryName(std::string_view name);

// Removes name from the open directory dir when check approves of what it
// is: taken first into trash (a staging directory made when needed), so
// that what was checked is what goes; anything else is put back. A
// directory goes with the door's own files in it.
bool RemoveEntry(int dir, const std::string& name, const std::function<bool(const struct stat&)>& check,
                 StagingDirectory& trash);

// Removes, from the working directory (RemoveLeftoversIn: from dir), what
// killed runs of the door's user left there, of the names that match: a
// staging directory at once once no live process holds it; a plain file
// (a temporary of an earlier version, which holds no lock) once it is an
// hour old. Never anything of another user's, and never through a link.
// names, when given, is the working directory's listing already read.
void RemoveLeftovers(const std::function<bool(std::string_view name)>& matches,
                     const std::vector<std::string>* names = nullptr);
void RemoveLeftoversIn(const std::string& dir, const std::function<bool(std::string_view name)>& matches);

}  // namespace platform
