#include "compile/card_compile.h"

#include "base/fatal.h"
#include "card/card_number.h"
#include "card/card_scan.h"
#include "card/card_walk.h"
#include "platform/encoding.h"
#include "platform/failure_reason.h"
#include "platform/fs.h"
#include "platform/text_file.h"

namespace rivuvu {
namespace {

constexpr std::string_view kCompiledExtension = ".KMX";
// The most cards a card file holds: numbers 000 to 999.
constexpr size_t kMostCards = card::kLastCardNumber + 1;

// Counts the scan's problems; the compiler shows only those that stop it.
class Quiet : public card::Reporter {
 public:
  void report(uint64_t, card::Severity, const std::string&) override {}
};

// True for the problems that leave a link's card untold.
bool stops_compiling(const card::LinkProblem& problem) {
  return problem.kind == card::LinkProblem::HeadingsCollide || problem.kind == card::LinkProblem::NoSuchCard;
}

// Writes each line again with the new numbers: a card's number is its
// place in the file, a link's the place of the card it leads to.
class Renumberer : public card::CardEvents {
 public:
  Renumberer(const card::CardIndex& index, platform::TextWriter& out) : index_(index), out_(out) {}

  bool line(const card::CardLine& line) override;
  void code(const card::CardLine& line, const card::Code& code, const card::Label& label) override;
  void line_done(const card::CardLine& line) override;
  // False when the file no longer holds the cards that the scan found.
  bool whole() const { return whole_ && card_ == index_.cards.size(); }

 private:
  // `text` with the number of `code` replaced by the number of card `to`.
  void put_number(std::string_view text, const card::Code& code, uint32_t to);

  const card::CardIndex& index_;
  platform::TextWriter& out_;
  std::string line_;
  size_t from_ = 0;
  uint32_t card_ = 0;  // cards met so far
  bool whole_ = true;
};

void Renumberer::put_number(std::string_view text, const card::Code& code, uint32_t to) {
  line_.append(text.substr(from_, card::number_field(code) - from_));
  card::append_padded_number(line_, to, card::kCardDigits);
  from_ = code.end;
}

bool Renumberer::line(const card::CardLine& line) {
  using card::LineKind;
  const std::string_view t = line.raw.text;
  line_.clear();
  from_ = 0;
  switch (line.kind) {
    case LineKind::CardStart:
      if (card_ >= index_.cards.size() || line.raw.offset != index_.cards[card_].offset) {
        whole_ = false;
        return false;
      }
      put_number(t, line.number, card_++);
      break;
    case LineKind::Continued:
    case LineKind::Back: {
      const uint32_t at = card_ - 1;
      put_number(t, line.number, line.kind == LineKind::Continued ? at + 1 : at - 1);
      break;
    }
    case LineKind::Text:
    case LineKind::Menu:
      return true;  // its codes follow
    case LineKind::Header:
    case LineKind::CardEnd:
    case LineKind::Outside:
      break;
  }
  line_.append(t.substr(from_));
  out_.write_line(line_);
  return true;
}

void Renumberer::code(const card::CardLine& line, const card::Code& code, const card::Label&) {
  if (code.kind != card::CodeKind::Link || code.number < 0) return;
  const uint32_t to = index_.links.resolve(code.number, card_ - 1, card::LinkInfo::Text);
  put_number(line.raw.text, code, to);
}

void Renumberer::line_done(const card::CardLine& line) {
  line_.append(line.raw.text.substr(from_));
  out_.write_line(line_);
}

// The input that cannot be read: its name, and why (the reader's words, in
// the host's text).
[[noreturn]] void input_failed(const std::string& file_name, const std::string& why) {
  fatal_error(ErrorKind::FileOpen, file_name, hint_line(platform::utf8_to_cp932(why).value_or(why)));
}

// The output that cannot be written: its name, and the host's reason.
[[noreturn]] void output_failed(const std::string& output_name) {
  fatal_error(ErrorKind::FileOpen, output_name, hint_line(platform::why_not_writable(output_name)));
}

}  // namespace

std::string compiled_file_name(const std::string& file) {
  const size_t name = file.find_last_of(std::string{'/', platform::kPathSeparator});
  const size_t dot = file.rfind('.');
  const bool has_extension = dot != std::string::npos && (name == std::string::npos || dot > name + 1);
  return (has_extension ? file.substr(0, dot) : file) + std::string(kCompiledExtension);
}

size_t compile_card_file(const Run& run, const std::string& file, const std::string& output) {
  const std::string file_name = platform::program_name_from_host(file);
  const std::string output_name = platform::program_name_from_host(output);
  card::CardIndex index;
  {
    card::LineReader reader;
    if (const std::string why = reader.open(file); !why.empty()) input_failed(file_name, why);
    Quiet quiet;
    index = card::scan_card_file(reader, quiet);
    if (reader.failed()) input_failed(file_name, reader.reason());
  }
  if (index.kind == card::FileKind::NotCards || index.cards.empty())
    fatal_error(ErrorKind::Else, file_name + platform::sjis(" はカードファイルではありません"));
  if (index.cards.size() > kMostCards) fatal_error(ErrorKind::Else, platform::sjis("カードが1000枚を越えました"));
  size_t stopping = 0;
  for (const card::LinkProblem& problem : card::link_problems(index)) {
    if (!stops_compiling(problem)) continue;
    run.say(file_name + ":" + std::to_string(problem.line) + ": error: " + problem.text + "\n");
    ++stopping;
  }
  if (stopping > 0) fatal_error(ErrorKind::Else, platform::sjis("リンク先のカードが決まりません"));

  platform::TextWriter out;
  if (!out.open(output_name)) output_failed(output_name);
  {
    card::LineReader reader;
    if (const std::string why = reader.open(file); !why.empty()) input_failed(file_name, why);
    Renumberer renumberer(index, out);
    card::walk_card_lines(reader, renumberer);
    if (reader.failed()) input_failed(file_name, reader.reason());
    if (!renumberer.whole()) fatal_error(ErrorKind::FileOpen, file_name);
  }
  // The input is closed by now, so that it may be the output too.
  if (!out.commit()) output_failed(output_name);
  return index.cards.size();
}

}  // namespace rivuvu
