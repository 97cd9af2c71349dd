#include "records/data_file.h"

#include "platform/storage/files.h"
#include "text/text.h"

namespace records {

namespace {

// The largest text file read: the game's own are one line, and a runaway
// one must not exhaust memory.
constexpr size_t MaxTextBytes = 16 * 1024 * 1024;

}  // namespace

double ReadBank(const RecordFile& bank) { return DecodeBank(bank.ReadAt(0, BankRecordLength)); }

void WriteBank(const RecordFile& bank, double value) {
  bank.WriteAt(0, EncodeBank(value), bank.Size() < static_cast<int64_t>(BankRecordLength));
}

void Check(const platform::FileStatus& status) {
  if (!status) platform::ThrowFileError(status);
}

std::optional<std::vector<std::string>> ReadTextLines(const std::string& name) {
  auto path = platform::FindFile(name);
  if (!path) return std::nullopt;
  std::optional<std::string> contents;
  Check(platform::ReadPlainFile(*path, MaxTextBytes, contents));
  if (!contents) return std::nullopt;
  if (contents->size() > MaxTextBytes) throw DataFileError{*path, "is too large for a text file of the game"};
  return text::SplitLines(*contents);
}

void ReplaceFile(const std::string& name, std::string_view contents) {
  Check(platform::WriteFileAtomic(name, contents, platform::Replacing::TheName));
}

void CreateFileIfAbsent(const std::string& name, std::string_view contents) {
  Check(platform::CreateFileIfAbsent(name, contents));
}

void SyncDirectory() { platform::SyncDirectory("."); }

}  // namespace records
