// The built programs as a sysop first meets them: the door as an
// executable file.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

// The program that faces remote callers is loaded at a random address:
// position-independent, and linked whole when it is linked statically.
TEST(Programs, TheDoorIsPositionIndependent) {
  int fd = open(VELKO_BINARY, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Elf64_Ehdr header{};
  ASSERT_EQ(pread(fd, &header, sizeof header, 0), ssize_t(sizeof header));
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  // VELKO_DOOR_LINK: how the build links it (-static only where the
  // toolchain cannot link a static PIE, with a warning).
  const std::string link = VELKO_DOOR_LINK;
  EXPECT_EQ(header.e_type, link == "-static" ? ET_EXEC : ET_DYN) << "ET_EXEC is loaded at a fixed address";
  bool interpreter = false;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    off_t at = static_cast<off_t>(header.e_phoff + static_cast<uint64_t>(i) * header.e_phentsize);
    ASSERT_EQ(pread(fd, &segment, sizeof segment, at), ssize_t(sizeof segment));
    interpreter = interpreter || segment.p_type == PT_INTERP;
  }
  close(fd);
  EXPECT_EQ(interpreter, link.empty()) << "a static door needs no ld.so in the BBS's chroot";
}

}  // namespace
