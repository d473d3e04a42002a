/*
 * Chooses the simdjson parser that reads a reply and caps the number of entries in its record
 * list.
 */
#include "velto/records/json.h"

#include <string>

#include "velto/records/record.h"

namespace velto {

namespace {

constexpr size_t kKeptParserLimit = 64 * 1024;

}  // namespace

simdjson::dom::parser& ReplyParser(size_t size, std::optional<simdjson::dom::parser>& own) {
  thread_local simdjson::dom::parser shared;
  // A parsed document lives in its parser's buffers, so the shared parser's next parse on this
  // thread invalidates the last one.
  return size <= kKeptParserLimit ? shared : own.emplace();
}

std::optional<Error> CountRecords(simdjson::dom::array list, size_t& count) {
  count = 0;
  for (simdjson::dom::element item : list) {
    (void)item;
    if (++count > kMaxRecords)
      return Error{"json: more than " + std::to_string(kMaxRecords) + " records"};
  }
  return std::nullopt;
}

}  // namespace velto
