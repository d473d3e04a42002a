// The daemon's error value: a message, returned beside a result, never thrown.
#pragma once

#include <string>

namespace velto {

struct Error {
  std::string message;
};

}  // namespace velto
