#include "files/all_tags.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cstddef>

namespace trieq_cli {

namespace {

std::vector<std::string> Values(const TagLib::StringList& list) {
  std::vector<std::string> values;
  for (const TagLib::String& v : list) values.push_back(v.to8Bit(true));
  return values;
}

TagLib::StringList List(const std::vector<std::string>& values) {
  TagLib::StringList list;
  for (const std::string& v : values) list.append(TagLib::String(v, TagLib::String::UTF8));
  return list;
}

}  // namespace

TagMap ReadAllTags(const std::string& path) {
  TagMap tags;
  const TagLib::FileRef ref(path.c_str(), false);
  if (ref.isNull()) return tags;
  const TagLib::PropertyMap properties = ref.file()->properties();
  for (const auto& entry : properties) {
    std::vector<std::string> values = Values(entry.second);
    if (!values.empty()) tags[entry.first.to8Bit(true)] = values;
  }
  return tags;
}

bool CarryTags(const std::string& path, const TagMap& tags, std::vector<std::string>* dropped) {
  dropped->clear();
  if (tags.empty()) return true;
  TagLib::FileRef ref(path.c_str(), false);
  if (ref.isNull()) return true;
  TagLib::PropertyMap properties = ref.file()->properties();
  bool lacking = false;
  for (const auto& [key, values] : tags) {
    const TagLib::String name(key, TagLib::String::UTF8);
    const TagLib::StringList want = List(values);
    if (properties.contains(name) && properties[name] == want) continue;
    properties.replace(name, want);
    lacking = true;
  }
  if (!lacking) return true;
  const TagLib::PropertyMap refused = ref.file()->setProperties(properties);
  for (const auto& entry : refused) {
    const std::string key = entry.first.to8Bit(true);
    if (tags.count(key) > 0) dropped->push_back(key);
  }
  return ref.save();
}

std::unique_ptr<BroadcastChunk> ReadBroadcastChunk(SNDFILE* file) {
  auto chunk = std::make_unique<BroadcastChunk>();
  if (sf_command(file, SFC_GET_BROADCAST_INFO, chunk.get(), sizeof *chunk) != SF_TRUE) {
    return nullptr;
  }
  return chunk;
}

bool WriteBroadcastChunk(SNDFILE* file, const BroadcastChunk& chunk) {
  // libsndfile takes the fixed fields and the coding history it holds, no
  // more; it adds a line of its own to the history, as each step that
  // codes the audio should.
  const size_t size = offsetof(BroadcastChunk, coding_history) +
                      std::min<size_t>(chunk.coding_history_size, sizeof chunk.coding_history);
  return sf_command(file, SFC_SET_BROADCAST_INFO, const_cast<BroadcastChunk*>(&chunk),
                    static_cast<int>(size)) == SF_TRUE;
}

}  // namespace trieq_cli
