// Deterministic benchmark inputs: Shift-JIS documents that read like a
// manual, card files to merge, and the job files that convert or merge them.
// The same arguments always give the same bytes, on any host.
//
//   rivuvu_bench_gen doc BYTES FILE        a document of about BYTES bytes
//   rivuvu_bench_gen cards BYTES SEED FILE  a card file of about BYTES bytes
//   rivuvu_bench_gen convert-job DOC KMX SRC FILE
//   rivuvu_bench_gen merge-job OUT IN... FILE
//   rivuvu_bench_gen utf8 SJIS-DOC FILE     the document written in UTF-8
//
// Every file is written with CR LF line ends.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_format.h"
#include "merge/merge_codes.h"
#include "convert/line_match.h"
#include "convert/line_shaping.h"
#include "platform/encoding.h"
#include "platform/text_file.h"

namespace {

using rivuvu::platform::sjis;

// Heading patterns of the three levels, the cut-list string and the
// pass-list string of the conversion job. Body text never begins with any of
// them, so the headings are exactly the lines written as headings.
const char* const kTopPattern = "【";
const char* const kChapterPattern = "■";
const char* const kSectionPattern = "  ・";
constexpr std::string_view kCutString = "%%";
const char* const kPassString = "■注";

// Headings in a document of the largest size: fewer than the card table's
// 999, so most text flows into continuation cards.
constexpr uint64_t kHeadingsPerMegabyte = 50;
constexpr uint64_t kMostHeadings = 900;
constexpr uint64_t kSectionsPerChapter = 15;
constexpr uint64_t kMegabyte = 1000000;

// Cards and popups of one card file to merge: nine such files stay within
// the limits of a merged card file.
constexpr int kCardsPerFile = 100;
constexpr int kPopupsPerFile = 2;
constexpr int kMergedFiles = 9;
static_assert(kMergedFiles * kCardsPerFile < rivuvu::kMergedCardLimit);
static_assert(kMergedFiles * kPopupsPerFile < rivuvu::kMergedPopupLimit);

// Long lines: over the wrap length now and then, and a few over a whole line
// read.
constexpr uint64_t kLongLineBytes = rivuvu::kWrapBytes + 1;
constexpr uint64_t kOverReadBytes = rivuvu::platform::kLineBuffer + 100;

// splitmix64: a small generator whose sequence is fixed by its seed.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, n).
  uint64_t below(uint64_t n) { return next() % n; }
  // A number in [low, high].
  uint64_t between(uint64_t low, uint64_t high) { return low + below(high - low + 1); }
  bool one_in(uint64_t n) { return below(n) == 0; }

 private:
  uint64_t state_;
};

std::vector<std::string> sjis_words(std::initializer_list<const char*> words) {
  std::vector<std::string> out;
  for (const char* w : words) out.push_back(sjis(w));
  return out;
}

// Words of the body text. None of them holds a heading pattern's first
// character, a caret or the cut-list string.
struct Vocabulary {
  std::vector<std::string> japanese = sjis_words({
      "この", "文書", "は", "設定", "ファイル", "の", "使い方", "を", "説明", "します", "。",
      "、", "変換", "した", "カード", "が", "表示", "されます", "見出し", "ごとに", "新しい",
      "ページ", "作成", "して", "ください", "利用者", "手引き", "操作", "画面", "入力",
      "出力", "確認", "場合", "には", "次の", "ように", "指定", "できます", "注意", "事項",
      "必要", "ありません", "機能", "一覧", "詳しく", "は後述", "参照", "保存", "読み込み",
      "書き込み", "終了", "開始", "全角", "半角", "文字", "行", "長い", "短い", "空白",
      "改行", "漢字", "かな", "カタカナ", "表", "ソフト", "予定", "構成", "項目", "値",
      "（省略可）", "「例」", "『手順』", "第一", "第二", "以下", "以上", "例えば", "また",
      "なお", "ただし", "そのため", "検索", "移動", "戻る", "続く", "目次", "索引"});
  std::vector<std::string> ascii = {
      "DOS", "KMX", "RIVuvu", "CONFIG.SYS", "A:\\DOC\\", "MANUAL.TXT", "ver.2.1", "640KB",
      "PC-9801", "Enter", "ESC", "F1", "TAB=8", "EMPLINE=2", "OK", "Yes/No", "(c)", "1993",
      "HELP", "-v", "/s", "100", "4500", "79", "card", "link", "page", "text", "file",
      "user", "menu", "copy", "the", "and", "of"};
  std::vector<std::string> table_heads = sjis_words(
      {"項目", "名前", "既定値", "説明", "範囲", "キー", "意味", "備考", "種類", "単位"});
};

// Builds text from words until it holds at least `target` bytes; words are
// whole, so no double-byte character is ever split.
std::string words_to(Random& rng, const Vocabulary& v, size_t target) {
  std::string text;
  while (text.size() < target) {
    if (rng.one_in(4)) {
      if (!text.empty() && text.back() != ' ') text.push_back(' ');
      text += v.ascii[rng.below(v.ascii.size())];
      text.push_back(' ');
    } else {
      text += v.japanese[rng.below(v.japanese.size())];
    }
  }
  return text;
}

class DocumentWriter {
 public:
  DocumentWriter(std::FILE* out, uint64_t bytes) : out_(out), target_(bytes) {}

  void write() {
    const uint64_t megabytes = target_ / kMegabyte > 0 ? target_ / kMegabyte : 1;
    const uint64_t headings = std::min(kMostHeadings, kHeadingsPerMegabyte * megabytes);
    heading(sjis(kTopPattern) + sjis("RIVuvu 性能測定用の文書】"));
    uint64_t next_heading = 1;
    while (written_ < target_) {
      if (next_heading < headings && written_ >= target_ * next_heading / headings) {
        numbered_heading(next_heading);
        ++next_heading;
      }
      body_line();
    }
  }

 private:
  void line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fwrite("\r\n", 1, 2, out_);
    written_ += text.size() + 2;
  }

  void heading(const std::string& text) {
    line(text);
    line("");
  }

  // Every kSectionsPerChapter-th heading opens a chapter; the others are
  // sections of it.
  void numbered_heading(uint64_t n) {
    if (n % kSectionsPerChapter == 1) {
      ++chapter_;
      section_ = 0;
      heading(sjis(kChapterPattern) + std::to_string(chapter_) + ". " +
              words_to(rng_, vocab_, rng_.between(8, 30)));
    } else {
      ++section_;
      heading(sjis(kSectionPattern) + std::to_string(chapter_) + "." + std::to_string(section_) +
              " " + words_to(rng_, vocab_, rng_.between(6, 24)));
    }
  }

  // One line of body text, of a kind drawn by weight: prose, long prose,
  // table rows and indented lines with tabs, empty lines, cut-list lines, a
  // line refused as a heading by the pass list, and now and then one longer
  // than a line read.
  void body_line() {
    const uint64_t kind = rng_.below(1000);
    const std::string indent = sjis("　");
    if (kind < 520) {
      line(indent + words_to(rng_, vocab_, rng_.between(30, 74)));
    } else if (kind < 600) {
      line(words_to(rng_, vocab_, rng_.between(kLongLineBytes, 300)));
    } else if (kind < 700) {
      table_row();
    } else if (kind < 760) {
      line(std::string(1, '\t') + words_to(rng_, vocab_, rng_.between(10, 60)));
    } else if (kind < 950) {
      const uint64_t empties = rng_.one_in(10) ? rng_.between(3, 5) : 1;
      for (uint64_t i = 0; i < empties; ++i) line("");
    } else if (kind < 985) {
      line(std::string(kCutString) + sjis(" 編集メモ: ") + words_to(rng_, vocab_, 20));
    } else if (kind < 995) {
      line(sjis(kPassString) + sjis("意: ") + words_to(rng_, vocab_, rng_.between(20, 60)));
    } else if (rng_.one_in(20)) {
      line(indent + words_to(rng_, vocab_, rng_.between(kOverReadBytes, 2600)));
    } else {
      line(indent + words_to(rng_, vocab_, rng_.between(30, 74)));
    }
  }

  void table_row() {
    std::string row = vocab_.table_heads[rng_.below(vocab_.table_heads.size())];
    const uint64_t cells = rng_.between(2, 4);
    for (uint64_t i = 0; i < cells; ++i) {
      row += rng_.one_in(2) ? "\t" : "\t\t";
      row += words_to(rng_, vocab_, rng_.between(2, 16));
    }
    line(row);
  }

  std::FILE* out_;
  uint64_t target_;
  uint64_t written_ = 0;
  uint64_t chapter_ = 0, section_ = 0;
  Random rng_{0x52495675767531ull};
  Vocabulary vocab_;
};

// The text cut to at most `most` bytes, never inside a double-byte
// character.
std::string fitted(std::string text, size_t most) {
  size_t keep = 0;
  while (keep < text.size()) {
    const bool lead = rivuvu::platform::is_lead_byte(static_cast<unsigned char>(text[keep]));
    const size_t width = lead ? 2 : 1;
    if (keep + width > most) break;
    keep += width;
  }
  text.resize(keep);
  return text;
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// A card or popup number as card files write it.
std::string padded(int n, size_t digits) {
  std::string text = std::to_string(n);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// A card file such as the converter writes, with links, popup codes and
// popup links, one system card and a few lines longer than a merge read.
void write_card_file(std::FILE* out, uint64_t bytes, uint64_t seed) {
  Random rng(seed * 0x100000001B3ull + 7);
  Vocabulary vocab;
  uint64_t written = 0;
  auto line = [&](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fwrite("\r\n", 1, 2, out);
    written += text.size() + 2;
  };
  using namespace rivuvu;
  line(joined({kHeaderPrefix, "PART", std::to_string(seed), ".TXT"}));
  line("");
  const uint64_t per_card = bytes / kCardsPerFile;
  const uint64_t over_read = platform::kShortLineBuffer + 100;
  const std::string help = sjis("ヘルプ"), note = sjis("注");
  for (int card = 0; card < kCardsPerFile; ++card) {
    const std::string number = padded(card, kCardDigits);
    if (card == kCardsPerFile - 1)
      line(joined({kCardStartMarker, number, kSystemMarker, "\"", help, "\""}));
    else
      line(joined({kCardStartMarker, number}));
    line("");
    const uint64_t card_end = std::min(bytes, written + per_card);
    while (written < card_end) {
      const uint64_t kind = rng.below(100);
      const std::string target = padded(static_cast<int>(rng.below(kCardsPerFile)), kCardDigits);
      const std::string popup = padded(static_cast<int>(rng.below(kPopupsPerFile)), kPopupDigits);
      if (kind < 80) {
        line(fitted(words_to(rng, vocab, rng.between(20, kTextLineBytes)), kTextLineBytes));
      } else if (kind < 88) {
        line("");
      } else if (kind < 95) {
        const std::string label = words_to(rng, vocab, rng.between(6, 20));
        line(joined({" ", kLinkMarker, target, label, kLinkEndMarker}));
      } else if (kind < 98) {
        const std::string text = words_to(rng, vocab, 20);
        line(joined({text, " ", kPopupLinkMarker, popup, note, kLinkEndMarker}));
      } else if (kind < 99) {
        line(joined({kPopupCodeMarker, popup, " ", words_to(rng, vocab, 30)}));
      } else if (rng.one_in(10)) {
        const std::string text = words_to(rng, vocab, rng.between(over_read, 3 * over_read));
        line(joined({text, " ", kLinkMarker, padded(0, kCardDigits), kLinkEndMarker}));
      } else {
        line(words_to(rng, vocab, 40));
      }
    }
    line(line_text(kCardEndLine));
  }
}

void write_text(std::FILE* out, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    std::fwrite(l.data(), 1, l.size(), out);
    std::fwrite("\r\n", 1, 2, out);
  }
}

void write_convert_job(std::FILE* out, const char* doc, const char* kmx, const char* src) {
  write_text(out, {sjis("ベンチマーク: ") + doc + sjis(" を変換します"), "@CONFIG",
                   std::string("DOC=") + doc, std::string("KMX=") + kmx,
                   std::string("SRC=") + src, "EMPLINE=2", "TAB=8", "@CUTLINE",
                   std::string(kCutString), "@PASSLINE", sjis(kPassString), "@TOP",
                   sjis(kTopPattern), "@1", sjis(kChapterPattern), "@2", sjis(kSectionPattern)});
}

void write_merge_job(std::FILE* out, const char* output, const std::vector<const char*>& inputs) {
  std::string command = "CAT=";
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (i > 0) command += ",";
    command += inputs[i];
  }
  command += std::string(">") + output;
  write_text(out, {sjis("ベンチマーク: カードファイルの結合"), "@CAT", command});
}

// The Shift-JIS text of `in` as UTF-8, line by line: the same document for
// a reader of UTF-8.
bool write_as_utf8(std::FILE* out, const char* in_name) {
  std::FILE* in = std::fopen(in_name, "rb");
  if (!in) return false;
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    line.push_back(static_cast<char>(c));
    if (c != '\n') continue;
    const auto utf8 = rivuvu::platform::cp932_to_utf8(line);
    const std::string& text = utf8 ? *utf8 : line;
    std::fwrite(text.data(), 1, text.size(), out);
    line.clear();
  }
  std::fwrite(line.data(), 1, line.size(), out);
  std::fclose(in);
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: rivuvu_bench_gen doc BYTES FILE\n"
               "       rivuvu_bench_gen cards BYTES SEED FILE\n"
               "       rivuvu_bench_gen convert-job DOC KMX SRC FILE\n"
               "       rivuvu_bench_gen merge-job OUT IN... FILE\n"
               "       rivuvu_bench_gen utf8 SJIS-DOC FILE\n");
  return 2;
}

uint64_t number_arg(const char* text) { return std::strtoull(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view what = argv[1];
  const char* file = argv[argc - 1];
  std::FILE* out = std::fopen(file, "wb");
  if (!out) {
    std::perror(file);
    return 1;
  }
  if (what == "doc" && argc == 4) {
    DocumentWriter(out, number_arg(argv[2])).write();
  } else if (what == "cards" && argc == 5) {
    write_card_file(out, number_arg(argv[2]), number_arg(argv[3]));
  } else if (what == "convert-job" && argc == 6) {
    write_convert_job(out, argv[2], argv[3], argv[4]);
  } else if (what == "utf8" && argc == 4) {
    if (!write_as_utf8(out, argv[2])) {
      std::perror(argv[2]);
      return 1;
    }
  } else if (what == "merge-job" && argc >= 5) {
    write_merge_job(out, argv[2], std::vector<const char*>(argv + 3, argv + argc - 1));
  } else {
    std::fclose(out);
    std::remove(file);
    return usage();
  }
  if (std::fclose(out) != 0) {
    std::perror(file);
    return 1;
  }
  return 0;
}
