#include "tools/tool_steps.h"

namespace rivuvu {

void run_tool_steps(Run&) {}

}  // namespace rivuvu
