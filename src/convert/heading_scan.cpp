#include "convert/heading_scan.h"

namespace rivuvu {

void scan_headings(Run&) {}

}  // namespace rivuvu
