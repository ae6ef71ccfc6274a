// The external tools run after a conversion, and the tree append.
#pragma once

#include "config/state.h"

namespace rivuvu {

// Runs the compiler, the viewer and the tree editor that the settings name,
// then appends the tree file to the card file.
void run_tool_steps(Run& run);

}  // namespace rivuvu
