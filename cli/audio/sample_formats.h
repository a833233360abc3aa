// The file formats: the sample types --type names, the major format each
// extension of OUT names, and how a format is described in messages.
#ifndef TRIEQ_CLI_SAMPLE_FORMATS_H
#define TRIEQ_CLI_SAMPLE_FORMATS_H

#include <string>
#include <vector>

namespace trieq_cli {

// The sample types the --type option names.
struct SampleType {
  const char* name;  // "pcm16"
  int subtype;       // SF_FORMAT_PCM_16
  const char* description;
};
const std::vector<SampleType>& SampleTypes();
// "pcm8, pcm16, ...": every name, for help and messages.
std::string SampleTypeNames();
// The subtype a name (any case: "pcm24", "PCM24") or a bare PCM bit depth
// ("8", "16", "24", "32") names. Throws UsageError for an unknown name.
int ParseSampleType(const std::string& name);

// The names of OUT's extensions, which are also the names --format takes.
struct ExtensionFormat {
  const char* extension;
  int major;           // SF_FORMAT_WAV, ...
  int defaultSubtype;  // when the input's type does not fit
  bool namesEncoding = false;  // the extension names the encoding too (.opus)
};
const std::vector<ExtensionFormat>& Extensions();
// "wav, wave, flac, ...", for help and messages.
std::string ExtensionNames();
// The extension --format names, whatever its case ("FLAC" -> "flac"); throws
// UsageError for an unknown name.
std::string ContainerName(const std::string& name);

// "WAV 16-bit PCM".
std::string DescribeFormat(int format);

// Bits of a PCM subtype (8, 16, 24, 32); 0 for any other.
int PcmBits(int format);
// Whether the format's encoder takes --quality (libsndfile's compression
// level): Vorbis, Opus and MP3.
bool TakesQuality(int format);
// Whether samples of this format are stored as floats (no clipping applies).
bool IsFloatFormat(int format);

// Whether the container of `format` holds samples of `subtype` (SF_FORMAT_FLOAT,
// ...) for `channels`, by libsndfile's own check.
bool ContainerHolds(int format, int subtype, int channels);

// The output format for OUT: the major format `container` names (--format;
// "" for none), else the one OUT's extension names (".flac", ".aiff", ".ogg",
// ...), else, for a name without extension ("-"), the input's; the sample
// type from `typeOption` (0: none given) or else the input's when the major
// format can hold it, or that format's usual one. Throws UsageError for an
// unknown extension or format name, and when the combination is not one
// libsndfile writes.
int ChooseOutputFormat(int inputFormat, const std::string& outPath, int typeOption, int channels,
                       const std::string& container = "");

}  // namespace trieq_cli

#endif
