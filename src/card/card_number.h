// How card and popup numbers are written, everywhere the program writes or
// names one: zero-padded to their width as printf's "%0*d" pads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "card/grammar.h"

namespace rivuvu::card {

// Appends `value` zero-padded to `width`, a minus sign counted in the
// width, with more digits when it needs them (1000 stays 1000).
void append_padded_number(std::string& text, int64_t value, size_t width);

// `value` as append_padded_number writes it.
std::string padded_number(int64_t value, size_t width = kCardDigits);

// A number as a message names it: "012", or "?" for a code without one.
std::string number_text(int64_t number, size_t width = kCardDigits);

}  // namespace rivuvu::card
