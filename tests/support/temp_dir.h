#pragma once
// The one scratch directory of the tests, the soak and crash runs, the
// benchmarks and the fuzz targets: a fresh directory made under /tmp (or
// another base), removed with everything in it afterwards. Entered, it is
// the working directory while it lives, so that bare names are found there;
// left alone, it is used by path, and calls can run side by side in many.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  enum Cwd { Enter, Stay };

  // kind names the directory (velko-<kind>-XXXXXX) for whoever finds one.
  explicit TempDir(Cwd cwd = Enter, std::string_view kind = "test", std::string_view base = "/tmp");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when no directory could be made.
  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Left behind when it goes (a failed run's files, for the sysop to read).
  void Keep() { keep_ = true; }

  // Bytes of a file by the name given (relative to the working directory),
  // for every test, benchmark and fuzz target: written whole (false when it
  // cannot be), read whole (empty when it cannot be).
  static bool Write(const std::string& name, std::string_view contents);
  static std::string Read(const std::string& name);

 private:
  std::string path_;
  std::filesystem::path old_;  // Enter: the working directory to go back to
  bool keep_ = false;
};

// The names in a directory, in order; none when it cannot be read.
std::set<std::string> NamesIn(const std::string& dir);

}  // namespace testing_support
