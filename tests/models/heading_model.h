// A plain model of the heading test, written from the rules rather than
// from the scan, shared by the unit tests and the convert fuzz target: which
// pattern takes a document line, if any.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivuvu::model {

struct ModelPattern {
  std::string text;
  int level = 0;
};

// The level of the heading that a line (as a read gives it, without its
// line feed) is, or nothing. Tabs in the line count as blanks. Without a
// wildcard (0), the first pattern that the line begins with decides; with
// one, each wildcard in a pattern stands for one or more digits (0 to 9,
// or ０ to ９ as the two bytes 82 4F to 82 58), and of the patterns that
// match the line's start, the one that matches the most bytes decides, the
// first of equals. A line that begins with a cut-list string, or with a
// pass-list string (in which, with a wildcard, the wildcard stands for
// digits too), is no heading, whichever pattern matched.
std::optional<int> model_heading_level(const std::vector<ModelPattern>& patterns,
                                       const std::vector<std::string>& cut_list,
                                       const std::vector<std::string>& pass_list, char wildcard,
                                       std::string_view line);

}  // namespace rivuvu::model
