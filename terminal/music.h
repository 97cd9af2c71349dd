#pragma once
// ANSI music: the note language of BASIC's PLAY statement, turned into
// tones for the speaker.
//
//   A-G [#|+|-] [length] [.]   a note, sharp or flat, its own length, dotted
//   N n                        note number 1-84 (C of octave 0 is 1), 0 a rest
//   O n, <, >                  octave 0-6 (middle C starts octave 3), down, up
//   L n                        default length 1-64 (4 a quarter note)
//   T n                        tempo 32-255 quarter notes a minute
//   P n [.]                    pause of length n
//   MN, ML, MS                 normal (7/8 sounded), legato, staccato (3/4)
//   MF, MB                     foreground/background: no effect on the tones
//
// Letters may be of either case; blanks and anything else are skipped, as
// are numbers out of range. Every string starts at T120 O4 L4 MN.
#include <string_view>
#include <vector>

#include "platform/console/speaker.h"

namespace terminal {

struct MusicTone {
  int hertz;         // 0 is a rest
  int milliseconds;
  bool operator==(const MusicTone&) const = default;
};

std::vector<MusicTone> MusicTones(std::string_view text);
void PlayMusic(std::string_view text, platform::Speaker& speaker);

}  // namespace terminal
