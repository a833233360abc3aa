#include "files/audio_tags.h"

namespace trieq_cli {

const std::vector<int>& CarriedTagFields() {
  static const std::vector<int> fields = {
      SF_STR_TITLE,   SF_STR_ARTIST,  SF_STR_ALBUM,       SF_STR_DATE,
      SF_STR_COMMENT, SF_STR_GENRE,   SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT,
      SF_STR_SOFTWARE, SF_STR_LICENSE,
  };
  return fields;
}

AudioTags ReadTags(SNDFILE* file) {
  AudioTags tags;
  for (int field : CarriedTagFields()) {
    const char* text = sf_get_string(file, field);
    if (text != nullptr && text[0] != '\0') tags.push_back({field, text});
  }
  return tags;
}

int WriteTags(SNDFILE* file, const AudioTags& tags) {
  int taken = 0;
  for (const AudioTag& tag : tags) {
    if (sf_set_string(file, tag.field, tag.text.c_str()) == SF_ERR_NO_ERROR) ++taken;
  }
  return taken;
}

}  // namespace trieq_cli
