// What both APIs' decoders share about reading a reply as JSON: which parser reads it, and the
// cap on the records one reply may hold.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <optional>

#include "velto/base/error.h"

namespace velto {

// The parser for a reply of `size` bytes. A parser keeps buffers the size of the largest
// document it has read: small replies share one per thread, a large one gets `own` (made
// here), whose buffers go with it.
simdjson::dom::parser& ReplyParser(size_t size, std::optional<simdjson::dom::parser>& own);

// How many entries `list` holds, counted before anything is made for them, so that a hostile
// reply of millions of empty records costs nothing but the parse; an error past kMaxRecords.
std::optional<Error> CountRecords(simdjson::dom::array list, size_t& count);

}  // namespace velto
