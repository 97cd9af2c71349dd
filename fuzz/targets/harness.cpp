/*
 * Carries what the fuzz targets lean on: reporting a failed check, splitting the input, handling
 * files in a scratch directory and listing the targets. The first call of WorkDir() creates the
 * directory and moves the process into it, so a target calls it or ClearWorkDir() before using
 * bare file names. A failed check ends in abort, which runs no exit handlers, so the scratch
 * directory then stays on disk.
 */
#include "fuzz/targets/harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "door/door.h"
#include "fuzz/targets.h"
#include "tests/support/temp_dir.h"
#include "text/text.h"

namespace fuzz {

namespace {
// A static inside the function is built on first use, so the name can be set even while other
// static objects are being constructed.
std::string& InputName() {
  static std::string name;
  return name;
}
}  // namespace

void SetInputName(std::string name) { InputName() = std::move(name); }

void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)%s%s\n", what, file, line,
               InputName().empty() ? "" : ", input ", InputName().c_str());
  std::fflush(stderr);
  std::abort();
}

uint8_t Bytes::Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

uint16_t Bytes::Word() {
  // Read in its own statement because the operands of | have no fixed order: 34h then 12h gives
  // 1234h, and a lone last byte 34h gives 0034h.
  uint16_t low = Byte();
  return static_cast<uint16_t>(low | (Byte() << 8));
}

std::string_view Bytes::Take(size_t count) {
  // pos_ never passes size_, so the subtraction cannot wrap; asking for 10 with 3 left yields 3.
  // The view points into the caller's data and lives no longer than it.
  count = std::min(count, size_ - pos_);
  std::string_view out(reinterpret_cast<const char*>(data_) + pos_, count);
  pos_ += count;
  return out;
}

namespace {
// Made and entered once; removed by the exit handler, which runs after the
// destructors of static objects (so it is never destroyed as one).
testing_support::TempDir* MakeWorkDir() {
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  auto* dir = new testing_support::TempDir(testing_support::TempDir::Enter, "fuzz", base);
  if (dir->Path().empty()) {
    std::perror("velko fuzz: no scratch directory");
    std::abort();
  }
  // atexit takes a plain function pointer, so the lambda captures nothing and asks WorkDir() again
  // for the path.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(WorkDir(), ec);
  });
  return dir;
}
}  // namespace

const std::string& WorkDir() {
  static testing_support::TempDir* dir = MakeWorkDir();
  return dir->Path();
}

void ClearWorkDir() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(WorkDir(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  // A target that failed half way may have left the process elsewhere.
  std::filesystem::current_path(WorkDir(), ec);
}

void WriteFile(const std::string& name, std::string_view contents) {
  FUZZ_CHECK(testing_support::TempDir::Write(name, contents), "the scratch directory takes a file");
}

std::string ReadFile(const std::string& name) { return testing_support::TempDir::Read(name); }

bool FileThere(const std::string& name) { return std::filesystem::exists(name); }

void RemoveFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(name, ec);
}

void OpenDoorByHand(door::Door& door) {
  door.info.GraphicsMode = terminal::GraphicsMode::Ansi;
  door.info.LineOpen = true;
  door.info.BbsName = "Fuzz BBS";
  door.Screen().LocalScreenInit();
  // RunInputLine's check that the cursor stays within rows 1 to 23 rests on this window.
  door.Screen().SetWindow(1, 1, 80, 23);
  door.LastActivityTime = door.LastTickTime = text::RoundTo32(door.ClockSeconds());
}

std::string SampleDropFile(const std::string& name) {
  // Kept for the life of the process, so repeated runs read each sample from disk once.
  static std::map<std::string, std::string> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  std::string path = std::string(VELKO_TEST_DATA) + "/dropfiles/" + name;
  std::string contents = testing_support::TempDir::Read(path);
  FUZZ_CHECK(!contents.empty(), "the sample drop files are there");
  cache.emplace(name, contents);
  return contents;
}

std::span<const Target> AllTargets() {
  // Static because the returned span only points at the array.
  static constexpr Target targets[] = {
      {"emulator", RunEmulator},   {"dropfile", RunDropFile},   {"config", RunConfig},
      {"lockout", RunLockout},     {"datafiles", RunDataFiles}, {"input", RunInput},
      {"inputline", RunInputLine}, {"league", RunLeague},
  };
  return targets;
}

}  // namespace fuzz
