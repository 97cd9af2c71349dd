#pragma once
// Inside the drop files: the table of formats and what each format's reader
// and writer work on. Only door/dropfile*.cpp include this.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_info.h"
#include "platform/storage/files.h"

namespace door::drop {

// How a format's bytes become DropLines and go back.
enum class Kind {
  TextLines,  // one element per line, each line's ending kept
  PcbRecord,  // the 128-byte PCBOARD.SYS record, one element per field
  Words,      // the blank-separated words of the first line
};

// The held lines (fields, words) of one drop file as a reader or writer
// sees them. A line the file lacks reads as empty, with one warning, and
// is never added by a write.
class Lines {
 public:
  Lines(std::vector<std::string>& lines, std::string_view path, std::string_view unit,
        std::vector<std::string>* warnings)
      : lines_(lines), path_(path), unit_(unit), warnings_(warnings) {}

  const std::string& operator[](int n);
  void Set(int n, std::string text);
  bool Has(int n) const { return n >= 1 && static_cast<size_t>(n) < lines_.size(); }

 private:
  std::vector<std::string>& lines_;
  std::string_view path_;
  std::string_view unit_;
  std::vector<std::string>* warnings_;
  std::vector<int> warned_;
};

using Reader = void (*)(Lines& lines, DoorInfo& info);
using Writer = void (*)(Lines& lines, const DoorInfo& info);

struct Format {
  int16_t type;
  const char* name;  // after DropDir; a '*' stands for the node
  Kind kind;
  Reader read;
  Writer write;
};

// The format of a drop-file type, or nothing.
const Format* FindFormat(int16_t type);

// Numbers of the drop files: the decimal reading, held in the field's range.
int16_t Number16(std::string_view text);
int32_t Number32(std::string_view text);
// A number as a line: decimal, no leading blank, "-" for negatives.
std::string NumberLine(int64_t value);
// The character at a 1-based position, or empty past the end.
std::string_view CharAt(std::string_view text, size_t position);

// PCBOARD.SYS: the record into elements 1-32 (and the bytes after it into
// element 33); the write-back over the file's first 128 bytes in place.
void LoadPcbRecord(DoorInfo& info, std::string_view bytes);
platform::FileStatus SavePcbRecord(const DoorInfo& info);

}  // namespace door::drop
