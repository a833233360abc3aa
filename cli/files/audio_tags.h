// The text fields of an audio file (title, artist, ...), carried from the
// input to the output.
#ifndef TRIEQ_CLI_AUDIO_TAGS_H
#define TRIEQ_CLI_AUDIO_TAGS_H

#include <sndfile.h>

#include <string>
#include <vector>

namespace trieq_cli {

struct AudioTag {
  int field;         // SF_STR_TITLE, SF_STR_ARTIST, ...
  std::string text;  // as the file holds it (UTF-8 where the format says)
};
using AudioTags = std::vector<AudioTag>;

// The fields carried over, in the order they are written.
const std::vector<int>& CarriedTagFields();

// The carried fields that `file` holds, empty ones left out.
AudioTags ReadTags(SNDFILE* file);

// Sets every tag the output's format can hold; the others are dropped (AU,
// for one, holds none). Must come before the first sample is written.
// Returns how many were taken.
int WriteTags(SNDFILE* file, const AudioTags& tags);

}  // namespace trieq_cli

#endif
