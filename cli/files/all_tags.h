// Every tag of a file, through TagLib: all of a FLAC's, an Ogg Vorbis' or
// Opus' comments, a WAV's or an AIFF's ID3v2 and INFO fields, an MP3's ID3v2
// frames. libsndfile carries only its ten fixed fields (audio_tags.h); these
// carry the rest. The broadcast-WAV chunk, which libsndfile reads and
// writes itself, is here too.
#ifndef TRIEQ_CLI_ALL_TAGS_H
#define TRIEQ_CLI_ALL_TAGS_H

#include <sndfile.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trieq_cli {

// Keys in upper case, as TagLib names them (TITLE, DESCRIPTION, ...), each
// with its values in order.
using TagMap = std::map<std::string, std::vector<std::string>>;

// The tags of the file at `path`; empty when TagLib cannot read it (a pipe,
// or a format it does not know: CAF, W64, RF64, AU, ...).
TagMap ReadAllTags(const std::string& path);

// Gives the closed audio file at `path` every tag of `tags` it lacks or
// holds otherwise, leaving the file untouched when it lacks none. Returns
// false when TagLib could not save it; *dropped gets the keys its format
// cannot hold (none when TagLib cannot open it at all: such formats hold
// only what libsndfile wrote).
bool CarryTags(const std::string& path, const TagMap& tags, std::vector<std::string>* dropped);

// The broadcast-WAV chunk (bext), with the longest coding history
// libsndfile keeps.
typedef SF_BROADCAST_INFO_VAR(16 * 1024) BroadcastChunk;

// The chunk of `file`; null when it has none.
std::unique_ptr<BroadcastChunk> ReadBroadcastChunk(SNDFILE* file);
// Before the first sample; false when the format holds none.
bool WriteBroadcastChunk(SNDFILE* file, const BroadcastChunk& chunk);

}  // namespace trieq_cli

#endif
