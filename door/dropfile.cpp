/*
 * Finds a node's drop file, splits it into numbered elements and puts changed elements back.
 * ReadDropFile picks the format by info.DropType, loads the bytes into DropLines by kind, then
 * lets the format's reader fill the fields through a Lines view. WriteDropFile goes the other way:
 * the format's writer changes DropLines through the same view, and a saver for the kind turns them
 * back into bytes. Both share the DropPath and DropLines held in DoorInfo, so a write-back does
 * nothing until a read has set DropPath.
 */
#include "door/dropfile.h"

#include <algorithm>
#include <cerrno>

#include "door/door.h"
#include "door/dropfile_format.h"
#include "platform/invariant.h"
#include "platform/storage/files.h"
#include "text/text.h"

namespace door {

using text::NumericValue;
using text::RoundTo16;
using text::RoundTo32;
using text::Trim;
namespace drop {

const std::string& Lines::operator[](int n) {
  static const std::string empty;
  if (Has(n)) return lines_[n];
  // Each missing number is reported once, however often it is read. A view without a warnings
  // list, as in the write-back, stays silent.
  if (warnings_ && std::find(warned_.begin(), warned_.end(), n) == warned_.end()) {
    warned_.push_back(n);
    warnings_->push_back(std::string(path_) + ": " + std::string(unit_) + " " + std::to_string(n) +
                         " is missing; it counts as empty");
  }
  return empty;
}

void Lines::Set(int n, std::string text) {
  // A missing element is dropped, not appended, so the write-back cannot lengthen the list.
  if (Has(n)) lines_[n] = std::move(text);
}

int16_t Number16(std::string_view text) { return RoundTo16(NumericValue(text)); }
int32_t Number32(std::string_view text) { return RoundTo32(NumericValue(text)); }
std::string NumberLine(int64_t value) { return std::to_string(value); }

std::string_view CharAt(std::string_view text, size_t position) {
  // Position 0 is refused first, since position - 1 would wrap around.
  if (position < 1 || position > text.size()) return {};
  return text.substr(position - 1, 1);
}

}  // namespace drop

namespace {

using drop::Format;
using drop::Kind;

// A BBS writes a few hundred bytes; a file far larger is no drop file, and
// holding it a line at a time would cost some sixty times its size.
constexpr size_t MaxDropFileBytes = 4 * 1024 * 1024;

// The format's name for a node: the decimal node in place of the '*', or
// (letter form, nodes 10 to 35) the letter A to Z.
std::string NameFor(const Format& format, int16_t node, bool letterForm) {
  std::string name = format.name;
  size_t star = name.find('*');
  if (star == std::string::npos) return name;
  // Node 12 gives "12", or 'A' + 2 = "C" in letter form. The letter is right only for nodes that
  // HasLetterForm accepts.
  std::string nodeText = letterForm ? std::string(1, static_cast<char>('A' + node - 10)) : std::to_string(node);
  return name.replace(star, 1, nodeText);
}

bool HasLetterForm(const Format& format, int16_t node) {
  return std::string_view(format.name).find('*') != std::string_view::npos && node >= 10 && node <= 35;
}

// A line ends at LF; a CR right before it belongs to the ending. A last
// line without an ending keeps an empty one.
void LoadTextLines(DoorInfo& info, std::string_view bytes) {
  // One more for a last line without LF and one for element 0: "a\r\nb" has one LF and reserves 3.
  size_t count = std::count(bytes.begin(), bytes.end(), '\n') + 2;
  info.DropLines.reserve(count);
  info.DropEndings.reserve(count);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    // For "ab\r\n", end is 3 and stop is 2: the text is "ab" and the ending takes both bytes. A CR
    // that no LF follows stays in the text.
    size_t stop = (lf != std::string_view::npos && end > start && bytes[end - 1] == '\r') ? end - 1 : end;
    info.DropLines.emplace_back(bytes.substr(start, stop - start));
    info.DropEndings.emplace_back(bytes.substr(stop, lf == std::string_view::npos ? 0 : lf + 1 - stop));
    // Without this, npos + 1 would wrap to 0 and the loop would start over.
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

// Only the first line holds words; a blank first line holds none.
void LoadWords(DoorInfo& info, std::string_view bytes) {
  std::string_view first = bytes.substr(0, bytes.find('\n'));
  if (!first.empty() && first.back() == '\r' && first.size() < bytes.size()) first.remove_suffix(1);
  if (Trim(first).empty()) return;
  // Replaces the whole list, as SplitWords brings its own unused element 0.
  info.DropLines = SplitWords(first);
}

platform::FileStatus SaveTextLines(const DoorInfo& info) {
  std::string out;
  for (size_t i = 1; i < info.DropLines.size(); ++i) {
    out += info.DropLines[i];
    out += i < info.DropEndings.size() ? info.DropEndings[i] : "\r\n";
  }
  return platform::WriteFileAtomic(info.DropPath, out);
}

platform::FileStatus SaveWords(const DoorInfo& info) {
  if (info.DropLines.size() < 2) return {};  // no words: nothing to put back
  std::string out;
  // The words go back with one blank after each, whatever spacing they had.
  for (size_t i = 1; i < info.DropLines.size(); ++i) out += info.DropLines[i] + " ";
  return platform::WriteFileAtomic(info.DropPath, out + "\r\n");
}

const char* UnitOf(Kind kind) {
  switch (kind) {
    case Kind::TextLines: return "line";
    case Kind::PcbRecord: return "field";
    case Kind::Words: return "word";
  }
  VELKO_UNREACHABLE("a drop-file kind without its unit");
}

}  // namespace

bool KnownDropType(int16_t dropType) { return drop::FindFormat(dropType) != nullptr; }

std::string DropFileName(const DoorInfo& info) {
  const Format* format = drop::FindFormat(info.DropType);
  return format ? info.DropDir + NameFor(*format, info.Node, false) : info.DropDir;
}

std::optional<std::string> LocateDropFile(const DoorInfo& info) {
  const Format* format = drop::FindFormat(info.DropType);
  if (!format) return std::nullopt;
  // The decimal name wins; node 12 is tried as "C" only when no "12" file is found.
  if (auto found = platform::FindFile(DropFileName(info))) return found;
  if (!HasLetterForm(*format, info.Node)) return std::nullopt;
  return platform::FindFile(info.DropDir + NameFor(*format, info.Node, true));
}

platform::FileStatus ReadDropFile(DoorInfo& info, const std::string& path, std::vector<std::string>& warnings) {
  const Format* format = drop::FindFormat(info.DropType);
  if (!format) return {path, "is of no drop-file type the door knows", 0};
  std::optional<std::string> bytes;
  platform::FileStatus read = platform::ReadFoundFile(path, MaxDropFileBytes, bytes);
  if (!read) return read;
  if (!bytes) return {path, "cannot be read", ENOENT};
  if (bytes->size() > MaxDropFileBytes) return {path, "is too large for a drop file", 0};
  // From here on info changes; every failure above leaves it as it was.
  info.DropPath = path;
  // The loaders append, so this placeholder puts the file's first line at index 1.
  info.DropLines.assign(1, std::string());
  info.DropEndings.assign(1, std::string());
  info.PcbRecord.fill(0);
  info.PcbHasTail = false;
  switch (format->kind) {
    case Kind::TextLines: LoadTextLines(info, *bytes); break;
    case Kind::PcbRecord: drop::LoadPcbRecord(info, *bytes); break;
    case Kind::Words: LoadWords(info, *bytes); break;
  }
  drop::Lines lines(info.DropLines, path, UnitOf(format->kind), &warnings);
  format->read(lines, info);
  return {};
}

platform::FileStatus WriteDropFile(DoorInfo& info) {
  const Format* format = drop::FindFormat(info.DropType);
  if (info.LocalMode || !format || info.DropPath.empty()) return {};
  drop::Lines lines(info.DropLines, info.DropPath, UnitOf(format->kind), nullptr);
  // The view refers to info.DropLines, so the savers below see what the writer set, although it
  // gets info as const.
  format->write(lines, info);
  switch (format->kind) {
    case Kind::TextLines: return SaveTextLines(info);
    case Kind::PcbRecord: return drop::SavePcbRecord(info);
    case Kind::Words: return SaveWords(info);
  }
  VELKO_UNREACHABLE("a drop-file kind without its writer");
}

}  // namespace door
