#pragma once
// What the fuzz targets share: checks that abort, a reader that takes the
// input apart, and one scratch directory per process.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {
class Door;
}

namespace fuzz {

// A violated invariant: reported on standard error, then abort, so
// libFuzzer keeps the input and a replay test fails.
[[noreturn]] void CheckFailed(const char* what, const char* file, int line);

#define FUZZ_CHECK(condition, what)                                      \
  do {                                                                   \
    if (!(condition)) ::fuzz::CheckFailed((what), __FILE__, __LINE__);   \
  } while (0)

// Takes an input apart from the front: settings first, the rest as data.
// Past the end every read gives zero or nothing.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte();
  uint16_t Word();  // little-endian
  std::string_view Take(size_t count);
  std::string_view Rest() { return Take(size_ - pos_); }
  size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The directory this process works in, made and entered on first use (on
// a memory file system where there is one: the door flushes every write
// to disk) and removed at exit. Since the process leaves its directory,
// give libFuzzer absolute paths for corpora and artifacts.
const std::string& WorkDir();
// Empties it between runs.
void ClearWorkDir();
void WriteFile(const std::string& name, std::string_view contents);
std::string ReadFile(const std::string& name);
bool FileThere(const std::string& name);
void RemoveFile(const std::string& name);

// A door as DoorStart leaves it for an ANSI caller on the line, without a
// configuration or drop file.
void OpenDoorByHand(door::Door& door);

// Drop files for every format, from the sample files of the tests.
std::string SampleDropFile(const std::string& name);

}  // namespace fuzz
