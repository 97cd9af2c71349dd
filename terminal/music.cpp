/*
 * Text is read in one left-to-right pass: Read takes a letter, and the handler for it consumes
 * whatever number, accidental or dots follow. Tempo, octave, default length and sounded share stay
 * in the reader, so a change affects only the notes after it. Notes and pauses alike become
 * entries in tones_, through Sound and Rest. Each string gets a fresh reader, so no setting
 * carries over to the next.
 */
#include "terminal/music.h"

#include <cmath>
#include <cstddef>

namespace terminal {

namespace {

constexpr int DefaultTempo = 120;
constexpr int DefaultOctave = 4;
constexpr int DefaultLength = 4;
constexpr int HighestOctave = 6;
constexpr int HighestNote = 84;
constexpr int NumberLimit = 9999;  // longer digit runs saturate here

// Semitones above C of the letters A to G.
constexpr int LetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

class MusicReader {
 public:
  // Holds a view, not a copy: the text must outlive the reader.
  explicit MusicReader(std::string_view text) : text_(text) {}
  std::vector<MusicTone> Read();

 private:
  char Peek() const;
  char Next();
  bool NextIsDigit() const;
  int Number(int fallback);
  int Dots();
  void Note(int semitone);
  void NoteNumber();
  void Pause();
  void Mode();
  void SetOctave(int octave);
  void SetLength(int length);
  void SetTempo(int tempo);
  double Duration(int length, int dots) const;
  void Sound(int noteIndex, int length, int dots);
  void Rest(double milliseconds);

  std::string_view text_;
  size_t pos_ = 0;
  int tempo_ = DefaultTempo;
  int octave_ = DefaultOctave;
  int length_ = DefaultLength;
  double sounded_ = 7.0 / 8.0;  // share of a note's time that sounds
  std::vector<MusicTone> tones_;
};

char MusicReader::Peek() const {
  // The end reads as NUL, which is no digit, dot or command, so callers need no bounds check.
  if (pos_ >= text_.size()) return '\0';
  char c = text_[pos_];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char MusicReader::Next() {
  char c = Peek();
  if (pos_ < text_.size()) ++pos_;
  return c;
}

bool MusicReader::NextIsDigit() const { return Peek() >= '0' && Peek() <= '9'; }

int MusicReader::Number(int fallback) {
  if (!NextIsDigit()) return fallback;
  int value = 0;
  while (NextIsDigit()) {
    value = value * 10 + (Next() - '0');
    // Saturating inside the loop keeps value from overflowing while the remaining digits are still
    // consumed.
    if (value > NumberLimit) value = NumberLimit;
  }
  return value;
}

int MusicReader::Dots() {
  int dots = 0;
  while (Peek() == '.') {
    Next();
    ++dots;
  }
  return dots;
}

// Each dot lengthens the note by half again.
double MusicReader::Duration(int length, int dots) const {
  // 240000 ms is four quarter notes at tempo 1; at T120 a length of 4 gives 240000 / 120 / 4 = 500
  // ms.
  double ms = 240000.0 / tempo_ / length;
  for (int i = 0; i < dots && i < 8; ++i) ms *= 1.5;
  return ms;
}

void MusicReader::Rest(double milliseconds) {
  int ms = static_cast<int>(std::lround(milliseconds));
  if (ms > 0) tones_.push_back({0, ms});
}

// noteIndex counts semitones from C of octave 0; A of octave 3 is 440 Hz.
void MusicReader::Sound(int noteIndex, int length, int dots) {
  double total = Duration(length, dots);
  int hertz = static_cast<int>(std::lround(440.0 * std::pow(2.0, (noteIndex - 45) / 12.0)));
  int ms = static_cast<int>(std::lround(total * sounded_));
  if (ms > 0) tones_.push_back({hertz, ms});
  // The gap is taken from the rounded sound, so the two add up to the note: 500 ms at 7/8 gives
  // 438 sounded and 62 silent. Legato leaves under a millisecond, which Rest drops.
  Rest(total - ms);
}

// An accidental may cross an octave: B# in octave 3 is 36 + 12 = 48, the C of octave 4.
void MusicReader::Note(int semitone) {
  char accidental = Peek();
  if (accidental == '#' || accidental == '+') {
    Next();
    ++semitone;
  } else if (accidental == '-') {
    Next();
    --semitone;
  }
  int length = Number(length_);
  if (length < 1 || length > 64) length = length_;
  Sound(octave_ * 12 + semitone, length, Dots());
}

void MusicReader::NoteNumber() {
  int note = Number(-1);
  // Dots are consumed even when the number is then rejected. N46 sounds index 45, 440 Hz.
  int dots = Dots();
  if (note < 0 || note > HighestNote) return;
  if (note == 0) {
    Rest(Duration(length_, dots));
  } else {
    Sound(note - 1, length_, dots);
  }
}

void MusicReader::Pause() {
  int length = Number(length_);
  if (length < 1 || length > 64) length = length_;
  Rest(Duration(length, Dots()));
}

void MusicReader::Mode() {
  switch (Peek()) {
    case 'N': sounded_ = 7.0 / 8.0; break;
    case 'L': sounded_ = 1.0; break;
    case 'S': sounded_ = 3.0 / 4.0; break;
    case 'F': case 'B': break;
    default: return;  // a lone M: the next letter is read as itself
  }
  // Consumes the mode letter; otherwise the F of MF would be played as a note.
  Next();
}

void MusicReader::SetOctave(int octave) {
  if (octave >= 0 && octave <= HighestOctave) octave_ = octave;
}

void MusicReader::SetLength(int length) {
  if (length >= 1 && length <= 64) length_ = length;
}

void MusicReader::SetTempo(int tempo) {
  if (tempo >= 32 && tempo <= 255) tempo_ = tempo;
}

std::vector<MusicTone> MusicReader::Read() {
  while (pos_ < text_.size()) {
    char c = Next();
    switch (c) {
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
        Note(LetterSemitone[c - 'A']);
        break;
      case 'N': NoteNumber(); break;
      case 'P': Pause(); break;
      case 'M': Mode(); break;
      case 'O': SetOctave(Number(-1)); break;
      case 'L': SetLength(Number(-1)); break;
      case 'T': SetTempo(Number(-1)); break;
      case '>': SetOctave(octave_ + 1); break;
      case '<': SetOctave(octave_ - 1); break;
      default: break;  // blanks, separators and unknown letters
    }
  }
  // A member is not moved by a plain return, so the move avoids copying the list; a reader serves
  // one Read.
  return std::move(tones_);
}

}  // namespace

std::vector<MusicTone> MusicTones(std::string_view text) { return MusicReader(text).Read(); }

void PlayMusic(std::string_view text, platform::Speaker& speaker) {
  for (const MusicTone& tone : MusicTones(text)) speaker.Tone(tone.hertz, tone.milliseconds);
}

}  // namespace terminal
