// The portable part of temporary files: their names and the tries at them,
// and the handle's ownership, on the host's calls of host_file.h.
#include "platform/temporary_file.h"

#include "platform/fs.h"
#include "platform/host_file.h"

namespace rivuvu::platform {
namespace {

constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kNameLetterCount = 8;

}  // namespace

std::string host::temporary_name_letters() {
  uint64_t number = temporary_name_number();
  std::string letters(kNameLetterCount, kNameLetters[0]);
  for (size_t i = kNameLetterCount; i-- > 0 && number > 0; number /= kNameLetters.size())
    letters[i] = kNameLetters[number % kNameLetters.size()];
  return letters;
}

std::optional<TemporaryFile> TemporaryFile::create(const std::string& folder, std::string_view stem,
                                                   std::string_view extension, std::string* tried) {
  for (int attempt = 0; attempt < host::kTemporaryNameAttempts; ++attempt) {
    std::string name = folder;
    name.append(stem).append(host::temporary_name_letters()).append(extension);
    if (tried) *tried = name;
    bool taken = false;
    const NativeFile file = host::create_private_file(host_name(name), taken);
    if (file.is_open()) return TemporaryFile(std::move(name), file);
    if (!taken) return std::nullopt;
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

bool TemporaryFile::finish_writing() {
  // Each write was checked as it was made; the file stays open for the
  // reads, so only a lost handle can fail here.
  return file_.is_open();
}

void TemporaryFile::close() {
  if (file_.is_open()) host::close_file(file_);
  file_ = {};
}

AnonymousFile& AnonymousFile::operator=(AnonymousFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

AnonymousFile::~AnonymousFile() { close(); }

}  // namespace rivuvu::platform
