// A card's lines as blocks of two kinds: prose, whose lines wrap to the
// width of the screen, and tables and drawings, which keep their columns
// and scroll inside themselves. In a run of lines that may be a table (each
// holds a box-drawing character, an ASCII rule or a gap of blanks inside
// it), the table or drawing runs from the first to the last line that holds
// a box-drawing character, a rule, or a column that another line of the run
// lines up with, when there are two such lines or a drawing; the lines
// around it are prose.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rivuvu::html {

// What decides a line's block, from its text as shown (Shift-JIS, codes
// removed), where a byte is a column.
struct LineShape {
  // The most columns noted per line: a table has fewer.
  static constexpr size_t kMostColumns = 8;

  bool drawn = false;  // holds a box-drawing character (─ │ ┌ ...)
  bool ruled = false;  // holds an ASCII rule or border: '|', "+-", "-+"
  // The columns where text begins after a gap of two or more blanks
  // inside the line (not its indentation).
  std::array<uint32_t, kMostColumns> columns{};
  uint8_t column_count = 0;

  // Whether the line may belong to a table or a drawing.
  bool tabular() const { return drawn || ruled || column_count > 0; }
};

LineShape shape_of(std::string_view sjis);

// Writes lines as blocks into two texts at once (the same lines in two
// forms): prose into <pre>, tables and drawings into <pre class="wide">.
// Holds the lines of a run that may be a table until the run ends.
class BlockWriter {
 public:
  BlockWriter(std::string& first, std::string& second) : first_(first), second_(second) {}

  void add(const LineShape& shape, std::string_view first, std::string_view second);
  // Ends the last block.
  void finish();

 private:
  void flush_run();
  void open_prose();
  void close_prose();
  // Adds the held lines [from, to) to the current prose block.
  void held_as_prose(size_t from, size_t to);

  std::string& first_;
  std::string& second_;
  struct Held {
    LineShape shape;
    size_t first_end, second_end;  // where the line ends in held_first_ and held_second_
  };
  std::vector<Held> held_;  // the run's lines, whose text waits in held_first_ and held_second_
  std::string held_first_, held_second_;
  bool prose_open_ = false;
};

}  // namespace rivuvu::html
