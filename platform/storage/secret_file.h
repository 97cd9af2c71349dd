#pragma once
// Files of secrets the door writes (LEAGUE.CFG): readable by their owner
// alone from their first byte, written whole in a staging directory of
// the door's own and only then given their name.
#include <string>
#include <string_view>

#include "platform/storage/files.h"

namespace platform {

// A new file of secrets at path, in the working directory; never over
// one that is there ("exists already").
FileStatus CreateSecretFile(const std::string& path, std::string_view contents);
// The file of secrets at path replaced whole.
FileStatus ReplaceSecretFile(const std::string& path, std::string_view contents);

}  // namespace platform
