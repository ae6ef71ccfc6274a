// The count of a page's bytes that decides where a card is split: every
// writer and reader of pages keeps it through this one counter, each adding
// what its own rules count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "card/grammar.h"

namespace rivuvu::card {

class PageCount {
 public:
  // Adds `bytes`; true when the page is now full: its count has reached
  // kPageByteLimit, and the caller starts the next page (restart()).
  bool add(size_t bytes) {
    bytes_ += static_cast<uint32_t>(bytes);
    return full();
  }
  // Takes one byte back (a byte counted that turned out to be no page's).
  void take_back_one() {
    if (bytes_ > 0) --bytes_;
  }
  bool full() const { return bytes_ >= kPageByteLimit; }
  void restart() { bytes_ = 0; }
  uint32_t bytes() const { return bytes_; }
  bool operator==(const PageCount&) const = default;

 private:
  uint32_t bytes_ = 0;  // 32 bits unsigned, as every writer counts
};

}  // namespace rivuvu::card
