// A text file written in another code than CP932, read as CP932: block by
// block, each transcoded as its code's row says, on threads of their own
// ahead of the reader where the host gives them. Its text ends at its first
// Ctrl-Z, which is where a reader stops; a leading byte order mark is
// dropped. Memory does not grow with the file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/native_file.h"
#include "platform/text_codes.h"
#include "platform/worker_threads.h"

namespace rivuvu::platform {

// Bytes of the file read into one block; unrelated to the line sizes.
inline constexpr size_t kDecodingBlockBytes = size_t{1} << 18;

class TextDecoding {
 public:
  // How the blocks are transcoded.
  enum class Ahead { OnThreads, InReads };

  // Reads `file` (which the caller keeps open while this object lives) from
  // its offset on. Where no thread can be had, the reads transcode.
  TextDecoding(const TextCodeRow& row, NativeFile file, Ahead ahead = Ahead::OnThreads);
  // Stops the threads and waits for them.
  ~TextDecoding();
  TextDecoding(const TextDecoding&) = delete;
  TextDecoding& operator=(const TextDecoding&) = delete;

  // Gives up to `size` bytes of the CP932 text: 0 at its end, -1 once a
  // read of the file failed. Throws again what ended a thread of it
  // (std::bad_alloc).
  int64_t read_some(char* into, size_t size);
  // What the text given out so far had replaced.
  const Substitutions& substitutions() const { return tally_.total(); }

 private:
  struct Block;

  Block& slot(uint64_t sequence) { return *blocks_[sequence % blocks_.size()]; }
  // The work of one thread: fills free blocks in turn until the text ends.
  void transcode_ahead();
  // Reads the next block of the file's text into `block`: where threads
  // share the file, with `reading_` held.
  void fill(Block& block);
  // Transcodes a filled block.
  void transcode(Block& block) const;
  // Waits for the block that is next to be given out, or makes it. Nothing
  // when a thread failed.
  Block* next_ready();
  void stop();

  const TextCodeRow& row_;
  const NativeFile file_;
  std::vector<std::unique_ptr<Block>> blocks_;
  SubstitutionTally tally_;
  bool on_threads_ = false;
  // The reader's own: a read failed, the text was all given, the next block
  // to give.
  bool failed_ = false, ended_ = false;
  uint64_t next_give_ = 0;

  // The threads take turns at the file, in the order of the blocks; the
  // reader never waits for this.
  std::mutex reading_;
  uint64_t next_fill_ = 0;
  bool began_ = false;      // the first block is read
  bool last_read_ = false;  // the block with the text's end is read, or a read failed
  std::vector<char> carried_;  // the start of a character that the next block completes
  // Counts of the blocks made ready and made free, which a thread waits on
  // for the next; each stop counts in both.
  ChangeCount readied_, freed_;
  std::atomic<bool> stopping_{false};
  ThreadCrew crew_{[this] { stop(); }};  // last: its threads go first
};

}  // namespace rivuvu::platform
