/*
 * Makes a uniquely named scratch directory, enters it if asked, and undoes both on destruction,
 * with helpers to write, read and list files.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace testing_support {

TempDir::TempDir(Cwd cwd, std::string_view kind, std::string_view base) {
  std::string pattern = std::string(base) + "/velko-" + std::string(kind) + "-XXXXXX";
  // The X's are replaced in place. On failure path_ and old_ stay empty, so the destructor has
  // nothing to undo.
  if (mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  if (cwd == Enter) {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leaves the directory before removing it; the error code keeps a failure from throwing out of
  // the destructor.
  if (!old_.empty()) std::filesystem::current_path(old_, ec);
  if (!path_.empty() && !keep_) std::filesystem::remove_all(path_, ec);
}

bool TempDir::Write(const std::string& name, std::string_view contents) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closed before the check, so that a failed last flush also returns false.
  out.close();
  return out.good();
}

std::string TempDir::Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace testing_support
