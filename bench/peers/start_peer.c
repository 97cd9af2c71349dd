/* The start bench's peer: the least a door must do before its title, in C.
 * It reads DOOR.SYS and sends TAVVOL.ANS whole to the caller, in the
 * working directory, and then waits for the caller to hang up, as a door
 * at its title prompt does. */
#include <fcntl.h>
#include <unistd.h>

static char drop[65536];
static char title[1 << 20];

static long ReadAll(const char *name, char *buffer, long size) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  long got = 0;
  if (fd < 0) return -1;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, (size_t)(size - got));
    if (n <= 0) break;
    got += n;
  }
  close(fd);
  return got;
}

int main(void) {
  long length;
  if (ReadAll("DOOR.SYS", drop, sizeof drop) < 0) return 1;
  length = ReadAll("TAVVOL.ANS", title, sizeof title);
  if (length <= 0) return 1;
  if (write(1, title, (size_t)length) != length) return 1;
  /* The title prompt: until the line goes. */
  while (read(0, drop, sizeof drop) > 0) {
  }
  return 0;
}
