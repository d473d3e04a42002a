// What the status file claims, held against the provider's records when a run writes it.
#pragma once

#include <string>
#include <string_view>

#include "sim/world.h"
#include "velto/config/config.h"

namespace velto::sim {

// The first claim of `text` (a status file, as a run wrote it at `now`) that a name's record
// holds an address it does not hold, or empty. A name edited in the console in the last
// kEditBlindness is left out: velto cannot know of the edit until it lists the name again, and
// a hold may keep it from listing that long.
std::string FalseStatusClaim(std::string_view text, const Config& config, const World& world,
                             SteadyTime now);

inline constexpr std::chrono::minutes kEditBlindness{6 * 60 + 65};

}  // namespace velto::sim
