#pragma once
// The file service on the disk: names found as DOS found them
// (platform/storage/files.h), the bytes read with pread.
#include "platform/storage/file_service.h"

namespace platform {

class LinuxFiles : public Files {
 public:
  std::unique_ptr<ReadFile> OpenRead(const std::string& name) override;
  void TellRefusalsTo(std::function<void(const std::string&)> tell) override { tell_ = std::move(tell); }

 private:
  std::function<void(const std::string&)> tell_;
};

}  // namespace platform
