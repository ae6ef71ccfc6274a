// What only the Windows host has: drive letters and backslash paths, the
// settings file found by the module's own path in any case or in %APPDATA%,
// devices, temporary files that no one else opens, tools run through cmd,
// the console's code pages, and a disk that fills.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/byte_file.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "platform/utf8_text.h"
#include "platform/windows_host.h"
#include "support.h"
#include "tools/tool_steps.h"

namespace rivuvu {
namespace {

using platform::windows::wide_name;
using test::crlf;
using test::run_rivuvu;
using test::sj;
using test::TempDir;

const std::string kBanner = "\nRIVuvu v" RIVUVU_VERSION "  (C) 2026 the RIVuvu developers\n\n";
const std::string kQuestion = "Continue? ([y]/n) ";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string job_file(const std::string& config) { return crlf("@CONFIG\n" + config + "@TOP\n#\n"); }

// A fresh folder on another drive (B:, which cmake/wine-run maps), removed
// with all it holds; empty path() when the host has no such drive.
class FolderOnDrive {
 public:
  explicit FolderOnDrive(const char* variable) {
    const char* drive = std::getenv(variable);
    if (!drive || !*drive) return;
    std::random_device seed;
    path_ = std::string(drive) + "\\rivuvu-test-" + std::to_string(seed() % 100000000u);
    if (!::CreateDirectoryW(wide_name(path_).c_str(), nullptr)) path_.clear();
  }
  ~FolderOnDrive() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(std::filesystem::path(wide_name(path_)), ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

TEST(WindowsHost, DrivesAndBackslashesStayAsTheyAre) {
  using platform::host_name;
  EXPECT_EQ(host_name("C:\\DOC\\A.TXT"), "C:\\DOC\\A.TXT");
  EXPECT_EQ(host_name("c:/doc/a.txt"), "c:\\doc\\a.txt");
  EXPECT_EQ(host_name("B:WORK\\A.KMX"), "B:WORK\\A.KMX");
  // 表 (95 5C) and ソ (83 5C) end in a byte 0x5C that is no separator.
  EXPECT_EQ(host_name(sj("C:\\表\\ソ")), "C:\\表\\ソ");
  EXPECT_TRUE(platform::is_absolute_name("B:\\WORK"));
  EXPECT_TRUE(platform::is_absolute_name("\\WORK"));
  EXPECT_FALSE(platform::is_absolute_name("B:WORK"));

  TempDir dir;
  test::write_file(dir / "Manual.Txt", "x");
  test::write_file(dir / "表.txt", "x");
  // The upper-cased name of the settings and job files finds the file.
  EXPECT_TRUE(platform::path_exists(upper(dir.path()) + "\\MANUAL.TXT"));
  EXPECT_TRUE(platform::path_exists(sj(dir.path() + "/表.TXT")));
  EXPECT_FALSE(platform::name_is_ambiguous(dir.path() + "\\MANUAL.TXT"));
  // The start folder is the host's, with its drive, in CP932.
  test::ScopedCwd cwd(dir.path());
  EXPECT_EQ(platform::current_directory(), dir.path());
}

TEST(WindowsHost, NamesOfAnyLength) {
  TempDir dir;
  // Past MAX_PATH (260): folders, a card file replaced in them, a read.
  std::string deep = dir.path();
  for (int i = 0; i < 6; ++i) deep += "\\" + std::string(60, static_cast<char>('a' + i));
  ASSERT_GT(deep.size(), 400u);
  ASSERT_EQ(platform::make_directory(deep), "");
  const std::string card = deep + "\\" + std::string(100, 'k') + ".kmx";
  for (const char* text : {"first\n", "second\n"}) {
    platform::TextWriter w;
    ASSERT_TRUE(w.open(card));
    w.write(text);
    ASSERT_TRUE(w.commit());
  }
  platform::TextReader r;
  ASSERT_TRUE(r.open(card));
  std::string line;
  ASSERT_TRUE(r.read_line(line, platform::kLineBuffer));
  EXPECT_EQ(line, "second\n");
  EXPECT_TRUE(platform::path_exists(card));
  EXPECT_TRUE(platform::remove_file(card));
}

TEST(WindowsHost, TheWorkFolderOnAnotherDriveIsEnteredAndLeft) {
  FolderOnDrive b("RIVUVU_SECOND_DRIVE");
  if (b.path().empty()) GTEST_SKIP() << "no second drive (cmake/wine-run maps B:)";
  ::CreateDirectoryW(wide_name(b / "WORK").c_str(), nullptr);
  ::CreateDirectoryW(wide_name(b / "WORK\\CARDS").c_str(), nullptr);
  TempDir start;
  const std::string binary = test::copy_binary_to(start.path());
  test::write_file(start / "doc.txt", crlf("#top\ntext\n"));
  // TMP=B:\...\WORK\ enters B:\...\WORK with drive B selected (without the
  // trailing backslash too): the relative card folder is found there, and
  // the document by its drive and backslashes.
  int n = 0;
  for (const std::string& tmp : std::vector<std::string>{b.path() + "\\WORK\\", b.path() + "\\WORK"}) {
    const std::string kmx = "out" + std::to_string(++n) + ".kmx";
    test::write_file(start / "rivuvu.DEF", crlf("TMP=" + tmp + "\nKMXDIR=CARDS\\\n"));
    test::write_file(start / "job.txt", job_file("DOC=" + start.path() + "\\doc.txt\nKMX=" + kmx + "\n"));
    const auto r = run_rivuvu({"job.txt"}, {.cwd = start.path(), .binary = binary});
    // 255 if the start folder on drive C were not entered again.
    ASSERT_EQ(r.status, 0) << tmp << "\n" << r.err;
    EXPECT_NE(r.err.find("変換元: " + upper(start.path()) + "\\DOC.TXT\n変換先: CARDS\\" + upper(kmx) + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(test::read_file(b / ("WORK\\CARDS\\" + kmx)),
              crlf("#Filename:DOC.TXT\n\n^CS000\n\n#top\ntext\n^CE\n"))
        << tmp;
    // The output is an ordinary file, not hidden as its temporary name was
    // not either.
    const DWORD attributes = ::GetFileAttributesW(wide_name(b / ("WORK\\CARDS\\" + kmx)).c_str());
    EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY)) << attributes;
  }
  EXPECT_EQ(test::list_dir(start.path()), (std::vector<std::string>{"doc.txt", "job.txt", "rivuvu.DEF", "rivuvu.exe"}));
}

TEST(WindowsHost, TheSettingsFileIsFoundBesideTheProgramInAnyCase) {
  TempDir dir;
  test::write_file(dir / "two.job", crlf("first\n@NEXT\nsecond\n"));
  const std::string asked = kBanner + "first\n\n" + kQuestion + "Yes\n" + "second\n\n\nFin.\n";
  const std::string not_asked = kBanner + "first\n\nsecond\n\n\nFin.\n";
  struct Case {
    const char* program;
    const char* settings;
  };
  for (const Case& c : {Case{"rivuvu.exe", "rivuvu.DEF"}, Case{"RIVUVU.EXE", "rivuvu.def"},
                        Case{"Rivuvu.Exe", "RIVUVU.DEF"}, Case{"riv.uvu.exe", "RIV.UVU.def"}}) {
    TempDir bin;
    const std::string binary = test::copy_binary_to(bin.path(), c.program);
    test::write_file(bin / c.settings, crlf("CONTINUE=0\n"));
    auto r = run_rivuvu({dir / "two.job"}, {.binary = binary});
    EXPECT_EQ(r.status, 0) << c.program;
    EXPECT_EQ(r.err, not_asked) << c.program << " with " << c.settings;
    test::write_file(bin / c.settings, crlf("CONTINUE=1\n"));
    EXPECT_EQ(run_rivuvu({dir / "two.job"}, {.binary = binary}).err, asked) << c.program;
  }
}

TEST(WindowsHost, WithoutASettingsFileBesideTheProgramAppDataHasIt) {
  TempDir dir;
  test::write_file(dir / "two.job", crlf("first\n@NEXT\nsecond\n"));
  ::CreateDirectoryW(wide_name(dir / "appdata").c_str(), nullptr);
  ::CreateDirectoryW(wide_name(dir / "appdata\\RIVUVU").c_str(), nullptr);
  test::write_file(dir / "appdata\\RIVUVU\\Rivuvu.DEF", crlf("CONTINUE=0\n"));
  TempDir bin;
  const std::string binary = test::copy_binary_to(bin.path());
  auto r = run_rivuvu({"two.job"}, {.cwd = dir.path(), .binary = binary, .env = {{"APPDATA", dir / "appdata"}}});
  EXPECT_EQ(r.err, kBanner + "first\n\nsecond\n\n\nFin.\n");
  auto none = run_rivuvu({"two.job"}, {.cwd = dir.path(), .binary = binary, .env = {{"APPDATA", "appdata"}}});
  EXPECT_EQ(none.err, kBanner + "first\n\n" + kQuestion + "Yes\n" + "second\n\n\nFin.\n")
      << "a relative APPDATA names no folder";
}

TEST(WindowsHost, AFolderOrADeviceAsTheDocumentIsAFileOpenError) {
  TempDir dir;
  ::CreateDirectoryW(wide_name(dir / "folder").c_str(), nullptr);
  for (const std::string& doc : std::vector<std::string>{"missing.txt", "folder", "NUL", "CON"}) {
    test::write_file(dir / "job.txt", job_file("DOC=" + doc + "\nKMX=out.kmx\n"));
    const auto r = run_rivuvu({"job.txt"}, {.cwd = dir.path(), .timeout_seconds = 20});
    EXPECT_EQ(r.status, 4) << doc << "\n" << r.err;
    EXPECT_NE(r.err.find("ERR:FileOpen "), std::string::npos) << r.err;
    // The system's reason follows the error line.
    EXPECT_NE(r.err.find(upper(doc) + "\n     ("), std::string::npos) << r.err;
    EXPECT_TRUE(ends_with(r.err, ")\n")) << r.err;
    EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"folder", "job.txt"})) << doc;
  }
}

TEST(WindowsHost, ATemporaryFileIsTheRunsAloneAndGoesWithIt) {
  TempDir dir;
  std::string name;
  {
    std::optional<platform::TemporaryFile> file = platform::TemporaryFile::create(dir.path() + "\\", "DOC-", ".$$$");
    ASSERT_TRUE(file);
    name = file->name();
    EXPECT_EQ(name.rfind(dir.path() + "\\DOC-", 0), 0u) << name;
    // Nobody else can open it, so nobody can change it between its write
    // and its reads.
    HANDLE other = ::CreateFileW(wide_name(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    EXPECT_FALSE(platform::TemporaryFile::create(dir.path() + "\\missing\\", "DOC-", ".$$$"));
  }
  EXPECT_FALSE(test::file_exists(name));
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
}

// Tools: the README's batch file, and a program.
const std::string kToolBat = std::string(RIVUVU_FIXTURES) + "/tools/tool.bat";

std::string log_of(const std::string& path) {
  std::string text = test::read_file(path);
  std::erase(text, '\r');
  return text;
}

TEST(WindowsTools, CmdCharactersReachABatchToolWholeAndRunNothing) {
  TempDir dir;
  std::filesystem::copy_file(std::filesystem::path(wide_name(kToolBat)), std::filesystem::path(wide_name(dir / "tool.bat")));
  test::ScopedCwd cwd(dir.path());
  // Names that Windows allows, each holding what cmd would run or take.
  for (const std::string& name : std::vector<std::string>{"a&md,P1&b.kmx", "(md,P2)^&md,P3.kmx", "s;,=t'u.kmx", "sp ace&(md,P4).kmx"}) {
    test::write_file(dir / name, "x");
    const std::string tool = dir / "tool.bat";
    run_tool("\"" + tool + "\" zel ", name);
    EXPECT_EQ(log_of(dir / "tool.log"), "zel [" + name + "] found\n") << name;
    std::filesystem::remove(std::filesystem::path(wide_name(dir / "tool.log")));
  }
  // Names that Windows forbids must run nothing either.
  for (const std::string& name : std::vector<std::string>{"x|md,P5", "x\"&md,P6&\"y", "x>P7", "x<P8", "x\"\"|md,P9"}) {
    run_tool("\"" + (dir / "tool.bat") + "\" zel ", name);
  }
  for (const char* stray : {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9"})
    EXPECT_FALSE(test::file_exists(dir / stray)) << stray;
}

TEST(WindowsTools, PercentSignsAndBangsReachAProgramWhole) {
  TempDir dir;
  test::ScopedCwd cwd(dir.path());
  for (const std::string& name : std::vector<std::string>{"50%PATH%off.kmx", "%%x%.kmx", "!PATH!.kmx", "a%b c%d.kmx", sj("表%ソ%.kmx")}) {
    const std::string host = platform::cp932_to_utf8(name).value_or(name);
    test::write_file(dir / host, "x");
    run_tool("\"" RIVUVU_ARG_LOGGER "\" \"" + (dir / "log.txt") + "\" ", name);
    EXPECT_EQ(log_of(dir / "log.txt"), "run [" + host + "] found\n") << host;
    std::filesystem::remove(std::filesystem::path(wide_name(dir / "log.txt")));
  }
}

TEST(WindowsEncoding, JisFormsBecomeTheBytesThatIconvGives) {
  // The bytes of the C library's iconv ("CP932"), which the POSIX host uses.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"〜", "\x81\x60"}, {"～", "\x81\x60"}, {"‖", "\x81\x61"}, {"∥", "\x81\x61"}, {"−", "\x81\x7c"},
      {"－", "\x81\x7c"}, {"¢", "\x81\x91"}, {"£", "\x81\x92"}, {"¬", "\x81\xca"}, {"—", "\x81\x5c"},
      {"―", "\x81\x5c"}, {"¥", "\x5c"},     {"‾", "\x7e"},     {"①", "\x87\x40"}, {"表", "\x95\x5c"}};
  for (const auto& [utf8, bytes] : cases) {
    EXPECT_EQ(platform::utf8_to_cp932(utf8), bytes) << utf8;
    platform::Utf8ToCp932Stream stream;
    std::string out;
    stream.feed(utf8, out);
    stream.finish(out);
    EXPECT_EQ(out, bytes) << utf8;
  }
  // What CP932 cannot hold, and the bytes that only Windows reads.
  for (const std::string utf8 : {"\u00e9", "\U0001F600", "\u0080", "\uf8f0"})
    EXPECT_EQ(platform::utf8_to_cp932(utf8), std::nullopt) << utf8;
  for (const std::string sjis : {"\x80", "\xa0", "\xfd", "\xff", "\x81\x7f"})
    EXPECT_EQ(platform::cp932_to_utf8(sjis), std::nullopt);
}

TEST(WindowsConsole, TheFormFollowsTheConsoleAndItsCodePage) {
  using platform::windows::ConsoleForm;
  using platform::windows::console_form;
  EXPECT_EQ(console_form(false, 932), ConsoleForm::Redirected);
  EXPECT_EQ(console_form(false, 65001), ConsoleForm::Redirected);
  EXPECT_EQ(console_form(true, 932), ConsoleForm::Cp932);
  EXPECT_EQ(console_form(true, 65001), ConsoleForm::Utf16);
  EXPECT_EQ(console_form(true, 437), ConsoleForm::Utf16);
}

TEST(WindowsConsole, Utf16KeepsACharacterSplitBetweenWrites) {
  platform::windows::Cp932ToUtf16Stream s;
  const std::string nihon = sj("日本");
  std::wstring out = s.feed(nihon.substr(0, 3));
  out += s.feed(nihon.substr(3));
  EXPECT_EQ(out, L"\x65E5\x672C");
  EXPECT_EQ(s.feed("\x1b[31m\b\r\n"), L"\x1b[31m\b\r\n");
  EXPECT_EQ(s.feed(sj("ソ表\\")), L"\x30BD\x8868\\");  // 0x5C: a backslash, not a yen sign
  EXPECT_EQ(s.feed("\x87\x40"), L"\x2460");  // NEC special ①
  EXPECT_EQ(s.feed("\x80\xff"), L"\x80\xff");  // no character: the byte's own code
  EXPECT_EQ(s.feed("\x81"), L"");
  EXPECT_EQ(s.flush(), L"\x81");
}

TEST(WindowsConsole, RedirectedMessagesStayCp932Bytes) {
  TempDir dir;
  test::write_file(dir / "c.job", crlf(sj("日本語のコメント\n")));
  // The runner gives CP932 back as it came when asked for a Shift-JIS locale.
  const auto r = run_rivuvu({"c.job"}, {.cwd = dir.path(), .env = {{"LC_ALL", "ja_JP.SJIS"}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner + sj("日本語のコメント") + "\n\n\nFin.\n");
  EXPECT_EQ(r.out, "") << "the card writer's carriage return goes to a console only";
}

// A disk that fills while the card file is written: X:, a small tmpfs that
// .ci/run mounts and cmake/wine-run maps. The cases run one after another,
// as they share the drive.
TEST(WindowsFullDisk, AFailedWriteIsFileOpenAndLeavesTheEarlierFile) {
  FolderOnDrive x("RIVUVU_SMALL_DRIVE");
  if (x.path().empty()) GTEST_SKIP() << "no small drive: .ci/run mounts one and sets RIVUVU_SMALL_DRIVE_DIR";
  const std::string earlier = "earlier file of this name\r\n";
  std::string doc;
  for (int h = 0; h < 400; ++h) {
    doc += "#heading " + std::to_string(h) + "\n";
    for (int l = 0; l < 9; ++l) doc += std::string(78, static_cast<char>('a' + l)) + "\n";
  }
  struct Case {
    const char* what;
    std::string settings, job, output, error_path;
  };
  const std::string out = upper(x.path()) + "\\";
  const std::vector<Case> cases = {
      {"the card file", "KMXDIR=" + x.path() + "\\\n", "DOC=doc.txt\nKMX=big.kmx\n", "big.kmx", out + "BIG.KMX"},
      {"the source card file", "SRCDIR=" + x.path() + "\\\n", "DOC=doc.txt\nKMX=big.kmx\nSRC=big.src\n", "big.src",
       out + "BIG.SRC"},
  };
  for (const Case& c : cases) {
    TempDir start;
    const std::string binary = test::copy_binary_to(start.path());
    test::write_file(start / "rivuvu.DEF", crlf(c.settings));
    test::write_file(start / "doc.txt", crlf(doc));
    test::write_file(start / "job.txt", job_file(c.job));
    test::write_file(x / c.output, earlier);
    const auto r = run_rivuvu({"job.txt"}, {.cwd = start.path(), .binary = binary});
    EXPECT_EQ(r.status, 4) << c.what << "\n" << r.err;
    EXPECT_TRUE(ends_with(r.err, "ERR:FileOpen " + c.error_path + "\n")) << c.what << "\n" << r.err;
    EXPECT_EQ(test::read_file(x / c.output), earlier) << c.what;
    EXPECT_EQ(test::list_dir(x.path()), std::vector<std::string>{c.output}) << c.what << ": a temporary file was left";
    std::filesystem::remove(std::filesystem::path(wide_name(x / c.output)));
  }
}

// A folder that cannot be written, as root meets it too: R:, a read-only
// file system that .ci/run mounts with EARLIER.KMX in it.
TEST(WindowsReadOnly, AReadOnlyDriveKeepsItsFileAndTheRunFails) {
  const char* drive = std::getenv("RIVUVU_READ_ONLY_DRIVE");
  if (!drive || !*drive) GTEST_SKIP() << "no read-only drive: .ci/run mounts one and sets RIVUVU_READ_ONLY_DRIVE_DIR";
  const std::string folder = std::string(drive) + "\\";
  const std::string earlier = test::read_file(folder + "EARLIER.KMX");
  ASSERT_FALSE(earlier.empty());
  for (const std::string& job : std::vector<std::string>{"DOC=doc.txt\nKMX=earlier.kmx\n",
                                                          "DOC=doc.txt\nKMX=out.kmx\nSRC=earlier.kmx\n"}) {
    TempDir start;
    const std::string binary = test::copy_binary_to(start.path());
    test::write_file(start / "rivuvu.DEF", crlf("KMXDIR=" + folder + "\nSRCDIR=" + folder + "\n"));
    test::write_file(start / "doc.txt", crlf("#top\ntext\n"));
    test::write_file(start / "job.txt", job_file(job));
    const auto r = run_rivuvu({"job.txt"}, {.cwd = start.path(), .binary = binary});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("ERR:FileOpen " + folder), std::string::npos) << r.err;
    EXPECT_EQ(test::read_file(folder + "EARLIER.KMX"), earlier);
    EXPECT_EQ(test::list_dir(folder), std::vector<std::string>{"EARLIER.KMX"});
  }
}

}  // namespace
}  // namespace rivuvu
