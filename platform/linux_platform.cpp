#include "platform/linux_platform.h"

#include "platform/fake_platform.h"

// Placeholder until the Linux stand-ins land.
namespace platform {

struct LinuxPlatform::Impl {
  FakePlatform fake;
};

LinuxPlatform::LinuxPlatform() : impl_(std::make_unique<Impl>()) {}
LinuxPlatform::~LinuxPlatform() { Restore(); }
Platform& LinuxPlatform::Get() { return impl_->fake.platform; }
void LinuxPlatform::Restore() {}

}  // namespace platform
