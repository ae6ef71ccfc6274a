#include "convert/card_writer.h"

namespace rivuvu {

void write_cards(Run&) {}

}  // namespace rivuvu
