// One error type for the whole system: a message, returned beside a result, never thrown.
#pragma once

#include "quire/text.h"

namespace velto {
using Error = quire::Error;
}
