// The bundled example converts as the README shows it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

TEST(ConvertExample, WritesTheCardFileAndTheSourceCardFile) {
  TempDir dir;
  for (const char* name : {"manual.txt", "manual.job"})
    std::filesystem::copy_file(std::string(RIVUVU_EXAMPLES) + "/" + name, dir / name);
  const auto r = test::run_rivuvu({"manual.job"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cards = test::read_file(dir / "manual.kmx");
  const std::string source = test::read_file(dir / "manual.src");
  // The top card keeps one of the three empty lines and drops the cut-list
  // line before them; its menu links the four chapters.
  EXPECT_TRUE(cards.starts_with(crlf(sj(
      "#Filename:MANUAL.TXT\n\n^CS000\n\n【RIVuvu 利用の手引き】\n"
      "この手引きは RIVuvu の見本の文書です。RIVuvu はこの文書を読み、見出しごとに\n"
      "カードを作って、カード型のハイパーテキストにします。\n\n"
      "^LC001■1. はじめに^E\n^LC004■2. ジョブファイル^E\n^LC005■3. 用語集^E\n"
      "^LC007■4. おわりに^E\n^CE\n"))));
  // The glossary, card 005, goes on in card 006.
  for (const auto& [file, block] :
       {std::pair{cards, "\n ^LC006<続く>^E\n^CE\n\n^CS006\n ^LC005<戻る>^E\n"},
        std::pair{source, "\n ^LC[006]<続く>^E\n^CE\n\n^CS[006]\n ^LC[005]<戻る>^E\n"}})
    EXPECT_NE(file.find(crlf(sj(block))), std::string::npos) << block;
  // Tabs expand to the next multiple of 8 columns.
  EXPECT_NE(cards.find(crlf(sj("        DOC=    変換する文書\n"))), std::string::npos);
  EXPECT_EQ(cards.find(sj("編集メモ")), std::string::npos);
  EXPECT_NE(r.err.find("自動改行した行があります"), std::string::npos);
  EXPECT_EQ(r.err.find("ジョブファイルの"), std::string::npos) << "a clean job file: no warning";
}

}  // namespace
}  // namespace rivuvu
