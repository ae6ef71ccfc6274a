// The contents page: the whole card tree as nested lists, each card's
// continuation pages beside it.
#pragma once

#include <string>

#include "html/site.h"

namespace rivuvu::html {

std::string contents_page(const Site& site);

}  // namespace rivuvu::html
