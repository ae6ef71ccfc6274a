/*
 * Checks the exact bytes of the card markup: the two labels, continuation blocks and a card sent
 * through CardOutput. The tests that write files commit their writers first and then read the
 * result back from a temporary folder. The expected texts are written with LF and passed through
 * sj and crlf before the comparison.
 */
#include "card/card_format.h"

#include <gtest/gtest.h>

#include "support.h"

namespace rivuvu {
namespace {

using test::crlf;
using test::sj;
using test::TempDir;

TEST(CardFormat, LabelsAreTheShiftJisBytes) {
  EXPECT_EQ(continued_label(), "<\x91\xb1\x82\xad>");
  EXPECT_EQ(back_label(), "<\x96\xdf\x82\xe9>");
}

TEST(CardFormat, WritesContinuationBlocksInBothForms) {
  TempDir dir;
  platform::TextWriter plain, bracketed;
  ASSERT_TRUE(plain.open(dir / "plain"));
  ASSERT_TRUE(bracketed.open(dir / "bracketed"));
  write_continuation_block(plain, 13, 12);
  // Numbers are padded to three digits but not cut to them: 12 above gives 012, while 1000 keeps
  // its four.
  write_continuation_block(plain, 1000, 999);
  write_continuation_block(bracketed, 13, 12, NumberForm::Bracketed);
  ASSERT_TRUE(plain.commit());
  ASSERT_TRUE(bracketed.commit());
  EXPECT_EQ(test::read_file(dir / "plain"),
            crlf(sj("\n ^LC013<続く>^E\n^CE\n\n^CS013\n ^LC012<戻る>^E\n"
                    "\n ^LC1000<続く>^E\n^CE\n\n^CS1000\n ^LC999<戻る>^E\n")));
  EXPECT_EQ(test::read_file(dir / "bracketed"),
            crlf(sj("\n ^LC[013]<続く>^E\n^CE\n\n^CS[013]\n ^LC[012]<戻る>^E\n")));
}

TEST(CardFormat, CardOutputWritesBothFilesInStep) {
  TempDir dir;
  platform::TextWriter cards, source;
  ASSERT_TRUE(cards.open(dir / "cards"));
  ASSERT_TRUE(source.open(dir / "source"));
  CardOutput out(cards, &source);
  out.header("DOC.TXT");
  out.card_start(0);
  // A text line is followed by slack, as a reader's lines are.
  const std::string text = "text" + std::string(platform::kLineSlack, '\n');
  out.text_line(std::string_view(text).substr(0, 4));
  // Indent 2 and card 7 come out as two spaces and ^LC007 in cards, ^LC[007] in source.
  out.link(2, 7, "title");
  out.continuation_block(1, 0);
  // The block above has already closed card 0 with its own ^CE; this one closes card 1.
  out.card_end();
  ASSERT_TRUE(cards.commit());
  ASSERT_TRUE(source.commit());
  EXPECT_EQ(test::read_file(dir / "cards"),
            crlf(sj("#Filename:DOC.TXT\n\n^CS000\n\ntext\n  ^LC007title^E\n"
                    "\n ^LC001<続く>^E\n^CE\n\n^CS001\n ^LC000<戻る>^E\n^CE\n")));
  EXPECT_EQ(test::read_file(dir / "source"),
            crlf(sj("#Filename:DOC.TXT\n\n^CS[000]\n\ntext\n  ^LC[007]title^E\n"
                    "\n ^LC[001]<続く>^E\n^CE\n\n^CS[001]\n ^LC[000]<戻る>^E\n^CE\n")));
}

}  // namespace
}  // namespace rivuvu
