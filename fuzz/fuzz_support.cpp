/*
 * The first half manages files on disk for the fuzz targets, all under one temporary folder that
 * is made when process_dir() is first called. The second half holds byte-level reference models
 * that touch no files and work on string views, so the bytes passed in must outlive the views
 * handed back. Lines pass through model_expand() first and are then cut, because the piece limits
 * count expanded bytes.
 */
#include "fuzz_support.h"

#include "convert/line_shaping.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rivuvu::fuzz {
namespace {

// The figures are the program's; the rules below are written afresh.
constexpr size_t kPieceBytes = kTextLineBytes;
constexpr size_t kLastDoubleByteStart = kPieceBytes - 2;

// Its one instance is the static in process_dir(), so the destructor runs at normal exit. abort()
// skips static destructors, so after fail() the folder stays on disk.
class ProcessDir {
 public:
  ProcessDir() {
    std::string pattern = "/tmp/rivuvu-fuzz-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so the string must be writable and is
    // copied to path_ only afterwards.
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~ProcessDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

void fail(const std::string& what) {
  std::fprintf(stderr, "\n== FUZZ CHECK FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

const std::string& process_dir() {
  static ProcessDir dir;
  return dir.path();
}

std::string fresh_subdir(const std::string& name) {
  std::string path = process_dir() + "/" + name;
  ::mkdir(path.c_str(), 0755);
  // A repeated name finds its folder already there; mkdir then fails harmlessly and the old
  // contents go here.
  clear_dir(path);
  return path;
}

void clear_dir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // Names are gathered first, so that nothing is removed while readdir is still walking the
  // folder.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : names) {
    std::error_code ec;
    std::filesystem::remove_all(dir + "/" + n, ec);
  }
}

void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) fail("cannot write " + path);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool whole_shift_jis(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is_lead(static_cast<unsigned char>(text[i]))) continue;
    // Stepping onto the second byte here also keeps it from being tested as a lead byte itself.
    if (++i == text.size()) return false;
    const auto second = static_cast<unsigned char>(text[i]);
    if (!platform::is_second_byte(second)) return false;
  }
  return true;
}

std::string model_expand(std::string_view line, int width) {
  std::string out;
  model_expand(line, width, out);
  return out;
}

void model_expand(std::string_view line, int width, std::string& out) {
  // The width must be at least 1, as it is a divisor below. With width 8, "ab\tc" counts 2, then 6
  // for the tab, then 1, making 9; a tab already on a stop adds a full 8.
  const size_t w = static_cast<size_t>(width);
  // The width first, so that the bytes are then put in place one by one.
  size_t column = 0;
  for (char c : line) column += c == '\t' ? w - column % w : 1;
  out.resize(column);
  column = 0;
  for (char c : line) {
    if (c == '\t') {
      for (const size_t stop = column + (w - column % w); column < stop;) out[column++] = ' ';
    } else {
      out[column++] = c;
    }
  }
}

ModelPieceView cut_model_piece(std::string_view& rest) {
  ModelPieceView p;
  p.wrapped = rest.size() > kWrapBytes;
  size_t taken = 0;
  while (taken < kPieceBytes && taken < rest.size()) {
    if (!is_lead(static_cast<unsigned char>(rest[taken]))) {
      ++taken;
    } else if (taken >= kLastDoubleByteStart) {
      break;
    } else {
      taken += taken + 1 < rest.size() ? 2 : 1;
    }
  }
  p.bytes = rest.substr(0, taken);
  rest.remove_prefix(taken);
  // 79 plain bytes and a line feed make one unwrapped piece, and the line feed is dropped.
  p.last = rest.empty() || rest == "\n";
  return p;
}

std::vector<ModelPiece> model_pieces(std::string_view rest) {
  std::vector<ModelPiece> pieces;
  ModelPieceView p;
  // Empty input still gives one empty piece, marked last.
  do {
    p = cut_model_piece(rest);
    pieces.push_back({std::string(p.bytes), p.wrapped, p.last});
  } while (!p.last);
  return pieces;
}

bool split_crlf(std::string_view file, std::vector<std::string_view>& lines, bool& ends_with_line_end) {
  lines.clear();
  size_t line_ends = 0;
  for (char c : file) line_ends += c == '\n';
  lines.reserve(line_ends + 1);
  ends_with_line_end = false;
  size_t start = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    // A line feed seen here stands alone, since the one after a CR is skipped below.
    if (file[i] == '\n') return false;
    if (file[i] != '\r') continue;
    if (i + 1 == file.size() || file[i + 1] != '\n') return false;
    lines.emplace_back(file.data() + start, i - start);
    start = ++i + 1;
  }
  if (start < file.size()) {
    lines.emplace_back(file.data() + start, file.size() - start);
    return true;
  }
  ends_with_line_end = !lines.empty();
  return true;
}

bool is_crlf_of(std::string_view file, std::string_view text) {
  size_t at = 0;
  for (char c : text) {
    // Only the CR is consumed here; the next test matches the line feed itself.
    if (c == '\n' && (at == file.size() || file[at++] != '\r')) return false;
    if (at == file.size() || file[at++] != c) return false;
  }
  return at == file.size();
}

std::string loose_key_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    // Second bytes of double-byte characters are changed too, so 0x83 0x61 becomes 0x83 0x41.
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

}  // namespace rivuvu::fuzz
