#include "html/text_blocks.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/encoding.h"

namespace rivuvu::html {
namespace {

// Box-drawing characters in Shift-JIS: 0x84 0x9F (─) to 0x84 0xBE (╂).
constexpr unsigned char kBoxLead = 0x84;
constexpr unsigned char kFirstBox = 0x9F, kLastBox = 0xBE;
// The full-width blank, two columns wide.
constexpr unsigned char kWideBlankLead = 0x81, kWideBlankSecond = 0x40;
// A gap between columns is at least this many columns of blanks.
constexpr uint32_t kGapColumns = 2;

constexpr std::string_view kProseStart = "<pre>\n", kWideStart = "<pre class=\"wide\">\n", kBlockEnd = "</pre>\n";

}  // namespace

// Whether a line may be anything but prose: most lines hold none of what a
// table or a drawing needs after their indentation (two blanks in a row,
// '|', '+', a full-width blank, a byte that may lead a box-drawing
// character), and one pass over their bytes tells, sixteen at a time where
// the processor has vector instructions.
bool may_be_tabular(std::string_view sjis) {
  const size_t text = sjis.find_first_not_of(' ');
  if (text == std::string_view::npos) return false;
  const char* p = sjis.data();
  size_t i = text;
  const size_t n = sjis.size();
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' '), bar = _mm_set1_epi8('|'), plus = _mm_set1_epi8('+'),
                box = _mm_set1_epi8(static_cast<char>(kBoxLead)),
                wide_lead = _mm_set1_epi8(static_cast<char>(kWideBlankLead)),
                wide_second = _mm_set1_epi8(static_cast<char>(kWideBlankSecond));
  // Each block is looked at with the byte after it, for the pairs.
  for (; i + sizeof(__m128i) + 1 <= n; i += sizeof(__m128i)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i pairs = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(next, blank)),
                                       _mm_and_si128(_mm_cmpeq_epi8(v, wide_lead), _mm_cmpeq_epi8(next, wide_second)));
    const __m128i singles =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bar), _mm_cmpeq_epi8(v, plus)), _mm_cmpeq_epi8(v, box));
    if (_mm_movemask_epi8(_mm_or_si128(pairs, singles)) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    const auto next = i + 1 < n ? static_cast<unsigned char>(p[i + 1]) : 0;
    if (c == '|' || c == '+' || c == kBoxLead || (c == ' ' && next == ' ') ||
        (c == kWideBlankLead && next == kWideBlankSecond))
      return true;
  }
  return false;
}

LineShape shape_of(std::string_view sjis) {
  LineShape shape;
  if (!may_be_tabular(sjis)) return shape;
  const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
  const size_t n = sjis.size();
  bool text_seen = false;
  uint32_t blanks = 0;  // columns of blanks just before
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    const bool pair = platform::is_lead_byte(c) && i + 1 < n;
    const bool blank = c == ' ' || (pair && c == kWideBlankLead && p[i + 1] == kWideBlankSecond);
    const size_t width = pair ? 2 : 1;
    if (blank) {
      blanks += static_cast<uint32_t>(width);
      i += width;
      continue;
    }
    if (text_seen && blanks >= kGapColumns && shape.column_count < LineShape::kMostColumns)
      shape.columns[shape.column_count++] = static_cast<uint32_t>(i);
    blanks = 0;
    text_seen = true;
    if (pair) {
      if (c == kBoxLead && p[i + 1] >= kFirstBox && p[i + 1] <= kLastBox) shape.drawn = true;
    } else if (c == '|' || (c == '+' && i + 1 < n && p[i + 1] == '-') || (c == '-' && i + 1 < n && p[i + 1] == '+')) {
      shape.ruled = true;
    }
    i += width;
  }
  return shape;
}

void BlockWriter::add(const LineShape& shape, std::string_view first, std::string_view second) {
  if (shape.tabular()) {
    held_first_ += first;
    held_first_ += '\n';
    held_second_ += second;
    held_second_ += '\n';
    held_.push_back({shape, held_first_.size(), held_second_.size()});
    return;
  }
  flush_run();
  open_prose();
  first_ += first;
  first_ += '\n';
  second_ += second;
  second_ += '\n';
}

void BlockWriter::finish() {
  flush_run();
  close_prose();
}

void BlockWriter::open_prose() {
  if (prose_open_) return;
  // The line feed after <pre> is the markup's own: the first line follows.
  first_ += kProseStart;
  second_ += kProseStart;
  prose_open_ = true;
}

void BlockWriter::close_prose() {
  if (!prose_open_) return;
  first_ += kBlockEnd;
  second_ += kBlockEnd;
  prose_open_ = false;
}

void BlockWriter::held_as_prose(size_t from, size_t to) {
  if (from >= to) return;
  open_prose();
  const size_t first_from = from == 0 ? 0 : held_[from - 1].first_end;
  const size_t second_from = from == 0 ? 0 : held_[from - 1].second_end;
  first_.append(held_first_, first_from, held_[to - 1].first_end - first_from);
  second_.append(held_second_, second_from, held_[to - 1].second_end - second_from);
}

void BlockWriter::flush_run() {
  if (held_.empty()) return;
  // The columns that two lines or more line up with: each line notes a
  // column once.
  std::vector<uint32_t> columns;
  for (const Held& line : held_)
    columns.insert(columns.end(), line.shape.columns.begin(), line.shape.columns.begin() + line.shape.column_count);
  std::sort(columns.begin(), columns.end());
  std::vector<uint32_t> aligned;
  for (size_t i = 1; i < columns.size(); ++i)
    if (columns[i] == columns[i - 1] && (aligned.empty() || aligned.back() != columns[i])) aligned.push_back(columns[i]);
  size_t first = held_.size(), last = 0, members = 0;
  bool drawn = false;
  for (size_t i = 0; i < held_.size(); ++i) {
    const LineShape& shape = held_[i].shape;
    bool member = shape.drawn || shape.ruled;
    for (uint8_t k = 0; k < shape.column_count && !member; ++k)
      member = std::binary_search(aligned.begin(), aligned.end(), shape.columns[k]);
    if (!member) continue;
    drawn |= shape.drawn;
    ++members;
    first = std::min(first, i);
    last = i;
  }
  if (members >= 2 || drawn) {
    held_as_prose(0, first);
    close_prose();
    const size_t first_from = first == 0 ? 0 : held_[first - 1].first_end;
    const size_t second_from = first == 0 ? 0 : held_[first - 1].second_end;
    first_ += kWideStart;
    first_.append(held_first_, first_from, held_[last].first_end - first_from);
    first_ += kBlockEnd;
    second_ += kWideStart;
    second_.append(held_second_, second_from, held_[last].second_end - second_from);
    second_ += kBlockEnd;
    held_as_prose(last + 1, held_.size());
  } else {
    held_as_prose(0, held_.size());
  }
  held_.clear();
  held_first_.clear();
  held_second_.clear();
}

}  // namespace rivuvu::html
