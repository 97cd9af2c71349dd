/*
 * Both calls write the contents to a file named secret in a fresh staging directory beside the
 * target and differ in the last step: a hard link, which fails on a taken name, or a rename over
 * it. The staging directory's destructor then clears away any name still inside.
 */
#include "platform/storage/secret_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/storage/staging.h"

namespace platform {

namespace {

constexpr unsigned SecretMode = 0600;

FileStatus Staged(const std::string& path, std::string_view contents, StagingDirectory& staging) {
  FileStatus made = staging.Make(path + ".", ".tmp", StagingDirectory::Others::KeptOut, path);
  if (!made) return made;
  return staging.Write("secret", contents, SecretMode);
}

}  // namespace

FileStatus CreateSecretFile(const std::string& path, std::string_view contents) {
  // Only names directly in the working directory are taken, as that is the directory synced at the
  // end.
  if (path.find('/') != std::string::npos) return FileStatus{path, "cannot be written", EINVAL};
  StagingDirectory staging;
  FileStatus staged = Staged(path, contents, staging);
  if (!staged) return staged;
  // link() never replaces a name, nor follows a link there.
  if (linkat(AT_FDCWD, (staging.Name() + "/secret").c_str(), AT_FDCWD, path.c_str(), 0) != 0) {
    return FileStatus{path, errno == EEXIST ? "exists already" : "cannot be written", errno == EEXIST ? 0 : errno};
  }
  SyncDirectory(".");
  return {};
}

FileStatus ReplaceSecretFile(const std::string& path, std::string_view contents) {
  if (path.find('/') != std::string::npos) return FileStatus{path, "cannot be replaced", EINVAL};
  StagingDirectory staging;
  FileStatus staged = Staged(path, contents, staging);
  if (!staged) return staged;
  FileStatus moved = staging.MoveOut("secret", path);
  if (moved) SyncDirectory(".");
  return moved;
}

}  // namespace platform
