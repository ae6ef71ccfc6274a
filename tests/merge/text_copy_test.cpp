// The block copy that assembles a merged card file from its temporary files.
#include "platform/text_copy.h"

#include <gtest/gtest.h>

#include "support.h"

namespace rivuvu::platform {
namespace {

using test::TempDir;

TEST(TextCopy, CopiesTheTextOfADosFileAsItsLineReadsWould) {
  TempDir dir;
  // Longer than one block, so the copy also runs across the block ends.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\r\n";
  test::write_file(dir / "in.txt", text + "end\x1a" "after\r\n");
  TextWriter out;
  ASSERT_TRUE(out.open(dir / "out.txt"));
  EXPECT_EQ(append_text_file(dir / "in.txt", out), CopyResult::Done);
  EXPECT_EQ(append_text_file(dir / "missing.txt", out), CopyResult::NotOpened);
  EXPECT_EQ(append_text_file(dir.path(), out), CopyResult::NotOpened);
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(test::read_file(dir / "out.txt"), text + "end");
}

}  // namespace
}  // namespace rivuvu::platform
