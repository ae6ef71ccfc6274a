// DOS text files on any host: the reader and the writer, for the callers
// that use both.
#pragma once

#include "platform/text_reader.h"
#include "platform/text_writer.h"
