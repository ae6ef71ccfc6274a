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
    if (keys_[i].empty()) {
      if (first_empty_key_ == kNoMatch) first_empty_key_ = i;
    } else {
      candidates_[static_cast<unsigned char>(keys_[i][0])].push_back(static_cast<uint32_t>(i));
    }
  }
}

size_t PrefixList::first_match_among(std::string_view text,
                                     const std::vector<uint32_t>& tried) const {
  for (uint32_t i : tried) {
    if (i > first_empty_key_) break;
    if (begins_with_trimmed(text, keys_[i])) return i;
  }
  return first_empty_key_;
}

}  // namespace rivuvu
