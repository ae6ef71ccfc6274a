// The memory host's temporary and anonymous files: files of the tree that
// no folder holds, alive while their handle is open.
#include "platform/temporary_file.h"

#include "platform/fs.h"
#include "platform/memory_state.h"

namespace rivuvu::platform {
namespace {

using memory::Lock;
using memory::state;

constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandomLetters = 8;
constexpr int kNameAttempts = 100;

// Letters from a count rather than at random, so that a run repeats
// exactly; a name that exists is passed over as a clash would be.
std::string counted_letters(uint64_t count) {
  std::string letters(kRandomLetters, kNameLetters[0]);
  for (size_t i = kRandomLetters; i-- > 0 && count > 0; count /= kNameLetters.size())
    letters[i] = kNameLetters[count % kNameLetters.size()];
  return letters;
}

}  // namespace

std::optional<TemporaryFile> TemporaryFile::create(const std::string& folder, std::string_view stem,
                                                   std::string_view extension, std::string* tried) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = folder;
    {
      Lock lock;
      name.append(stem).append(counted_letters(state().temporary_names++)).append(extension);
    }
    if (tried) *tried = name;
    const std::string host = host_name(name);
    Lock lock;
    const memory::Found found = state().find(host);
    if (found.node) continue;
    if (!found.folder) return std::nullopt;
    // Made and its name removed at once: a node that no folder holds.
    return TemporaryFile(std::move(name), state().open(state().make_node(false)));
  }
  return std::nullopt;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept : name_(std::move(other.name_)), file_(other.file_) {
  other.file_ = {};
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    close();
    name_ = std::move(other.name_);
    file_ = other.file_;
    other.file_ = {};
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { close(); }

bool TemporaryFile::finish_writing() { return file_.is_open(); }

void TemporaryFile::close() {
  if (file_.is_open()) {
    Lock lock;
    state().close(file_);
  }
  file_ = {};
}

// The header keeps a C library stream; on this host its pointer holds the
// handle number instead and is never used as a stream.
std::optional<AnonymousFile> AnonymousFile::create() {
  Lock lock;
  const NativeFile file = state().open(state().make_node(false));
  return AnonymousFile(reinterpret_cast<std::FILE*>(file.raw()));
}

AnonymousFile& AnonymousFile::operator=(AnonymousFile&& other) noexcept {
  if (this != &other) {
    if (file_) {
      Lock lock;
      state().close(file());
    }
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

AnonymousFile::~AnonymousFile() {
  if (file_) {
    Lock lock;
    state().close(file());
  }
}

NativeFile AnonymousFile::file() const {
  return file_ ? NativeFile::from_raw(reinterpret_cast<intptr_t>(file_)) : NativeFile();
}

}  // namespace rivuvu::platform
