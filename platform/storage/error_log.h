#pragma once
// The sysop's trace of what went wrong: VELKO.LOG in the working directory,
// for BBSes that show a door's standard error to nobody.
#include <string>

namespace platform {

// The log's name, found without regard to letter case like every file.
constexpr const char* ErrorLogName = "VELKO.LOG";

// Appends one line (a line end is added) to the log at path, creating it
// when missing; its control bytes are written as "?". A log that cannot be written (no permission, not a plain
// file, a symbolic link, a full disk) is skipped silently: false.
bool AppendLogLine(const std::string& path, const std::string& line);

}  // namespace platform
