// The external tools run after a conversion, and the tree append.
#pragma once

#include <string>

#include "base/state.h"
#include "card/card_table.h"

namespace rivuvu {

// The tree editor's file, in the work directory.
inline constexpr const char* kTreeFileName = "TREE.KMX";

// Runs the command prefix followed at once by the argument (a file name)
// through the host's command interpreter and waits for it to end; what it
// returns is not looked at. The prefix is used as written; the argument
// reaches the tool as exactly one word, the host's name of that file.
void run_tool(const std::string& command_prefix, const std::string& argument);

// Runs the compiler, the viewer and the tree editor that the settings name,
// then appends the tree file to the card file after the table's cards.
void run_tool_steps(const Run& run, const CardTable& cards);

}  // namespace rivuvu
