// The echoing flood's peer: the least any program that reads a caller's
// keys and echoes them can cost. Standard input is read a block at a time
// and the echoes of a block go out in one write: "1", "5" and "Z" as they
// are, a backspace as the door's rubout (cursor left, a blank, cursor
// left), any other byte nothing. It ends at the end of its input.
#include <unistd.h>

#include <string>

int main() {
  char in[4096];
  std::string out;
  for (ssize_t n; (n = read(0, in, sizeof in)) > 0;) {
    out.clear();
    for (ssize_t i = 0; i < n; ++i) {
      if (in[i] == '\b') out += "\x1b[D \x1b[D";
      if (in[i] == '1' || in[i] == '5' || in[i] == 'Z') out += in[i];
    }
    for (size_t done = 0; done < out.size();) {
      ssize_t w = write(1, out.data() + done, out.size() - done);
      if (w <= 0) return 1;
      done += static_cast<size_t>(w);
    }
  }
  return 0;
}
