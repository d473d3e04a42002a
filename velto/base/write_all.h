// Writing all of a text to a descriptor, through short writes and signals.
#pragma once

#include <string_view>

namespace velto {

// False when the descriptor takes no more (closed, full, gone); what was written stays.
bool WriteAll(int fd, std::string_view text);

}  // namespace velto
