#include "records/data_file.h"

#include <cerrno>

#include "platform/files.h"
#include "text/text.h"

namespace records {

namespace {

// The largest text file read: the game's own are one line, and a runaway
// one must not exhaust memory.
constexpr size_t MaxTextBytes = 16 * 1024 * 1024;

void Check(const platform::FileStatus& status) {
  if (!status) platform::ThrowFileError(status);
}

}  // namespace

std::optional<std::vector<std::string>> ReadTextLines(const std::string& name) {
  auto path = platform::FindFile(name);
  if (!path) return std::nullopt;
  std::optional<std::string> contents;
  Check(platform::ReadPlainFile(*path, MaxTextBytes, contents));
  if (!contents) return std::nullopt;
  if (contents->size() > MaxTextBytes) throw DataFileError{*path, "is too large for a text file of the game"};
  return text::SplitLines(*contents);
}

std::string WriteNewFile(const std::string& prefix, const std::string& suffix, std::string_view contents,
                         const std::string& forName) {
  auto path = platform::WriteNewFile(prefix, suffix, contents);
  if (!path) Check(platform::FileStatus{forName, "cannot be written", errno});
  return *path;
}

void RenameInto(const std::string& temp, const std::string& name) {
  Check(platform::RenameFile(temp, platform::ResolvePath(name)));
}

void ReplaceFile(const std::string& name, std::string_view contents) {
  Check(platform::WriteFileAtomic(name, contents, platform::Replacing::TheName));
}

void CreateFileIfAbsent(const std::string& name, std::string_view contents) {
  Check(platform::CreateFileIfAbsent(name, contents));
}

void RemoveFile(const std::string& path) { Check(platform::RemoveFile(path)); }

void SyncDirectory() { platform::SyncDirectory("."); }

}  // namespace records
