#include "convert/line_match.h"

namespace rivuvu {
namespace {

constexpr char tab_as_blank(char c) { return c == '\t' ? ' ' : c; }

}  // namespace

bool begins_with_trimmed(std::string_view text, std::string_view key) {
  if (key.size() > text.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (tab_as_blank(text[i]) != key[i]) return false;
  return true;
}

bool equals_trimmed(std::string_view text, std::string_view title) {
  return text.size() == title.size() && begins_with_trimmed(text, title);
}

PrefixList::PrefixList(std::vector<std::string_view> keys) : keys_(std::move(keys)) {
  for (size_t i = 0; i < keys_.size(); ++i) {
    const auto index = static_cast<uint32_t>(i);
    if (keys_[i].empty()) {
      empty_keys_.push_back(index);
      for (auto& list : candidates_) list.push_back(index);
    } else {
      candidates_[static_cast<unsigned char>(keys_[i][0])].push_back(index);
    }
  }
}

size_t PrefixList::first_match_among(std::string_view text,
                                     const std::vector<uint32_t>& tried) const {
  for (uint32_t i : tried)
    if (begins_with_trimmed(text, keys_[i])) return i;
  return kNoMatch;
}

}  // namespace rivuvu
