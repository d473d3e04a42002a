// What must happen in the end, once the faults heal: every name holds its address, and the
// messages the receiver got are few and closed (the liveness properties of sim/properties.h).
#pragma once

#include <string>
#include <vector>

#include "sim/world.h"

namespace velto::sim {

// The first name whose meant record does not hold its address ("home.example.org A"), or empty.
std::string Unsettled(const World& world);

// The messages' violations: more than one of a kind and name an hour, a name twice in one
// message, a failing told after `healAt` or never followed by its recovered, a robot message
// signed wrong.
std::vector<std::string> MessageViolations(const World& world, SteadyTime healAt);

}  // namespace velto::sim
