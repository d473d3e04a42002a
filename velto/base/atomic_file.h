// A file replaced whole: a reader (node_exporter, a script) sees the old text or the new,
// never half of one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Why `text` could not be put at `path`, or nothing when it is there.
using FileWriter =
    std::function<std::optional<std::string>(const std::string& path, std::string_view text)>;

// The system's writer: a temporary file beside `path` (so that the rename stays on one file
// system), written, made readable by all (it must hold nothing secret), synced, then renamed
// over `path`. On failure the temporary file is gone and `path` is as it was.
std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view text);

}  // namespace velto
