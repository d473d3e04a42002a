// Where the running executable lives, so that its configuration can sit beside it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Lexically cleaned directory part of `path`: "/" for a file in the root, "." without any
// directory part, never a trailing slash otherwise.
std::string DirName(std::string_view path);

// Finds the executable from `argv0` the way a shell ran it: as given when it holds a slash
// (made absolute against `cwd`), otherwise the first executable of that name on `pathEnv`.
std::optional<std::string> ResolveArgv0(std::string_view argv0, std::string_view pathEnv,
                                        std::string_view cwd,
                                        const std::function<bool(const std::string&)>& runnable);

// The running executable's path from the platform, or nothing when it cannot be told.
std::optional<std::string> ExecutablePath(const char* argv0);

// The path of `name` in the directory `executable` lives in; `name` unchanged without one.
std::string RelativeFile(std::string_view name, const std::optional<std::string>& executable);

}  // namespace velto
