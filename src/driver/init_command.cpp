#include "driver/init_command.h"

#include <string_view>
#include <vector>

#include "base/exit_status.h"
#include "base/fatal.h"
#include "base/text.h"
#include "convert/document_encoding.h"
#include "convert/job_draft.h"
#include "platform/byte_file.h"
#include "platform/encoding.h"
#include "platform/failure_reason.h"
#include "platform/fs.h"
#include "platform/text_writer.h"

namespace rivuvu {
namespace {

constexpr std::string_view kJobExtension = ".job";
constexpr std::string_view kCardExtension = ".kmx";
constexpr std::string_view kSourceExtension = ".src";
// A document whose first bytes hold a zero byte is no text (the rule that
// tools such as diff and git go by).
constexpr size_t kBinaryProbeBytes = 8000;

// A name of the same folder and stem as `name` with another extension, in
// capitals when the name has no small letter; `name` with the extension
// added when that gives the name itself.
std::string beside(const std::string& name, std::string_view extension) {
  const size_t separator = last_separator(name);
  const size_t stem_start = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = name.rfind('.');
  const size_t stem_end = dot == std::string::npos || dot <= stem_start ? name.size() : dot;
  bool small = false, capital = false;
  for (size_t i = stem_start; i < name.size(); ++i) {
    small = small || (name[i] >= 'a' && name[i] <= 'z');
    capital = capital || (name[i] >= 'A' && name[i] <= 'Z');
  }
  std::string ext(extension);
  if (capital && !small) upcase(ext);
  std::string result = name.substr(0, stem_end) + ext;
  std::string a = result, b = name;
  upcase(a);
  upcase(b);
  return a == b ? name + ext : result;
}

bool holds_blank(std::string_view name) { return name.find_first_of(" \t") != std::string_view::npos; }

// True when the first bytes of the file hold a zero byte.
bool looks_binary(const std::string& name) {
  platform::ByteReader reader;
  if (!reader.open(platform::host_name(name)).empty()) return false;
  std::vector<char> bytes(kBinaryProbeBytes);
  const size_t n = reader.read(bytes.data(), bytes.size());
  return std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), '\0') !=
         bytes.begin() + static_cast<std::ptrdiff_t>(n);
}

// Ends the run unless the document can be read as a text.
void check_document(const std::string& document) {
  if (const std::string why = platform::why_not_readable(document); !why.empty())
    fatal_error(ErrorKind::FileOpen, document, hint_line(why));
  if (looks_binary(document))
    fatal_error(ErrorKind::Else, platform::sjis("テキストの文書ではありません"),
                hint_line(document + platform::sjis(" の始めにゼロのバイトがあります")));
}

void write_job_file(const std::string& job, const std::string& text) {
  platform::TextWriter writer;
  if (!writer.open(job, platform::TextWriter::Mode::New))
    fatal_error(ErrorKind::FileOpen, job, hint_line(platform::why_not_writable(job)));
  writer.write(text);
  if (writer.commit()) return;
  fatal_error(ErrorKind::FileOpen, job,
              hint_line(writer.name_taken() ? platform::why_name_taken() : platform::why_not_writable(job)));
}

}  // namespace

int init_job_command(Run& run, std::span<const std::string> operands) {
  const std::string document = platform::program_name_from_host(operands[0]);
  const std::string job =
      operands.size() > 1 ? platform::program_name_from_host(operands[1]) : beside(document, kJobExtension);
  // A job file loses every blank of a @CONFIG line.
  if (holds_blank(document))
    fatal_error(ErrorKind::Else, platform::sjis("空白のある名前はジョブファイルの DOC= に書けません"),
                hint_line(document));
  // Asked first, so that nothing is read in vain.
  if (platform::path_exists(job)) fatal_error(ErrorKind::FileOpen, job, hint_line(platform::why_name_taken()));
  check_document(document);

  Run drafting;
  drafting.console = run.console;
  drafting.start_dir = platform::current_directory();
  drafting.job.document_path = document;
  drafting.job.written.document_path = document;
  JobDraft draft;
  DraftNames names{document, beside(document, kCardExtension), beside(document, kSourceExtension), false};
  {
    // A document is read in the code a conversion would read it in.
    DocumentText text(drafting);
    names.utf8 = text.code() == platform::TextCode::Utf8;
    draft = draft_job(drafting, text.code());
  }
  if (!draft.any_text)
    fatal_error(ErrorKind::Else, platform::sjis("空の文書です"),
                hint_line(document + platform::sjis(" には空白と空行しかありません")));

  const std::vector<std::string> summary = draft_summary(draft, document);
  std::string text = draft_job_text(draft, names, summary);
  // The job file is written in the document's encoding, which its reader
  // tells as it tells a document's.
  if (names.utf8) text = platform::cp932_to_utf8(text).value_or(text);
  write_job_file(job, text);

  for (const std::string& line : summary) run.say(line + "\n");
  run.say(job + platform::sjis(" を書きました. 変換するには: rivuvu ") + job + "\n");
  return status_code(ExitStatus::Success);
}

}  // namespace rivuvu
