/*
 * Looks paths up with stat and moves whole files through binary streams. ResolvePath and
 * FileExists both rest on FindFile, where any stat failure counts as not found.
 */
#include "platform/files.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

// Placeholder until case-insensitive lookup lands.
namespace platform {

std::optional<std::string> FindFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return path;
  return std::nullopt;
}
std::string ResolvePath(const std::string& path) { return FindFile(path).value_or(path); }
bool FileExists(const std::string& path) { return FindFile(path).has_value(); }
bool WriteFileAtomic(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  return static_cast<bool>(out);
}
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  // An empty file yields an empty string, distinct from the nothing returned when opening fails.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace platform
