// One seed's whole life: velto's own daemon parts and schedule in a simulated world, a safety
// phase with the plan's faults throughout, then a liveness phase in which they heal; the
// checkers watch every step, and the first violation ends the seed.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace velto::sim {

struct SeedOutcome {
  bool ok = true;
  std::string plan;    // what the seed made of the world
  std::string report;  // on a violation: what broke, and the last events before it
  double days = 0;     // simulated
  uint64_t runs = 0, exchanges = 0;
  uint64_t statusWrites = 0;  // of the status file, each held against the records
  // The probe marks the seed reached, and how often (empty where the build has none).
  std::map<std::string, unsigned long> probes{};
};

// Runs seed `seed` for `safety` with faults, then for the liveness phase (8 hours).
SeedOutcome RunSeed(uint64_t seed, std::chrono::hours safety);

}  // namespace velto::sim
