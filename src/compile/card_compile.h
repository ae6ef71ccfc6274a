// Compiling a card file: every card numbered once, in file order, and every
// link rewritten to the number of the card it led to, so that a viewer that
// looks numbers up shows what the writer meant. A source card file
// (numbers in brackets) becomes a plain card file; everything else of the
// file (its text, popups, system markers) stays as it stands.
#pragma once

#include <optional>
#include <string>

#include "base/state.h"

namespace rivuvu {

// The card file that compiling `file` (a host path) writes without an
// output named: beside it, named like it with the extension ".KMX".
std::string compiled_file_name(const std::string& file);

// Compiles the card file `file` into `output` (host paths), replacing an
// earlier output only when whole. Problems that keep it from being
// compiled are shown on the console in the checker's form first; then it
// ends through fatal_error: FileOpen for a file that cannot be read or
// written, Else for a file that is no card file, holds more than 1000 cards
// or has links whose card cannot be told. Returns the cards written.
size_t compile_card_file(const Run& run, const std::string& file, const std::string& output);

}  // namespace rivuvu
