// The merge of several card files into one: a file-list card (card 000) with
// a link to every input and to its system cards, then every input's lines
// with card and popup numbers shifted so that no two inputs share a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/state.h"
#include "merge/merge_codes.h"

namespace rivuvu {

// One progress mark per this many line reads of a merge.
inline constexpr uint64_t kMergeProgressInterval = 100;
// The file names in the file-list card are padded to this width.
inline constexpr size_t kFileListNameWidth = 12;

// The names of the head file and the work file, put directly behind the work
// directory.
inline constexpr std::string_view kHeadFileName = "HEAD.$$$";
inline constexpr std::string_view kWorkFileName = "WORK.$$$";

// Merges the inputs, in order, into the output file. Missing inputs are
// reported and passed over. The output is replaced only when the merge is
// complete; the head file and the work file never outlive the call. They
// must be this user's regular files (FileOpen otherwise), and a second
// merge in the same work directory waits until the first has removed them.
// Errors end the run through fatal_error.
void merge_card_files(const Run& run, const Name& output, const std::vector<Name>& inputs);
// The same for names spelt as they are printed.
void merge_card_files(const Run& run, const std::string& output_name,
                      const std::vector<std::string>& input_names);

}  // namespace rivuvu
