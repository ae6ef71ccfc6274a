#include "merge/cat_commands.h"

namespace rivuvu {

void handle_cat_line(Run&, std::string&) {}

}  // namespace rivuvu
