// velto_sim: the deterministic simulation. `velto_sim --seed N` replays one seed exactly;
// `--seeds A-B` runs a range; `--days D` sets each seed's safety phase; `--years Y` runs
// seeds from 1 until Y simulated years have passed; `--properties` lists what every seed is
// held to.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/plan.h"
#include "sim/probes.h"
#include "sim/properties.h"
#include "sim/simulation.h"

namespace {

// Returns the exit status, so that main can end with it in one statement.
int usage() {
  std::fprintf(stderr,
               "usage: velto_sim [--seed N | --seeds A-B | --years Y] [--days D] [--quiet]\n"
               "       velto_sim --properties | --probes\n"
               "       velto_sim --pairs N...   (the pairs of kinds these seeds meet)\n");
  return 2;
}

}  // namespace

// Exits with 0 when nothing failed, 1 when a seed or probe name failed or a pair was never met,
// and 2 for a command line it can't use.
int main(int argc, char** argv) {
  // Set before any seed runs, so that local times come out the same whatever the machine's own
  // zone.
  setenv("TZ", "UTC0", 1);
  tzset();
  uint64_t first = 1, last = 20;
  double years = 0;
  int days = 30;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Empty for the last argument: an option that needs a value then misses its branch and ends in
    // usage().
    std::string next = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--seed" && !next.empty()) {
      first = last = std::strtoull(next.c_str(), nullptr, 10);
      ++i;
    } else if (a == "--seeds" && next.find('-') != std::string::npos) {
      // strtoull stops at the dash, so "5-9" gives 5 here, and the next line starts after the dash
      // to read 9.
      first = std::strtoull(next.c_str(), nullptr, 10);
      last = std::strtoull(next.c_str() + next.find('-') + 1, nullptr, 10);
      ++i;
    } else if (a == "--years" && !next.empty()) {
      years = std::strtod(next.c_str(), nullptr);
      // Leaves the end to the check of simulated days at the foot of the loop; first stays as it
      // was.
      last = UINT64_MAX;
      ++i;
    } else if (a == "--days" && !next.empty()) {
      days = std::atoi(next.c_str());
      ++i;
    } else if (a == "--properties") {
      for (const velto::sim::PropertyText& p : velto::sim::kProperties)
        std::printf("%s: %s\n", p.name, p.sentence);
      return 0;
    } else if (a == "--probes") {
#ifndef VELTO_PROBES
      std::printf("probes compiled out: configure with -DVELTO_PROBES=ON (cmake --preset sim)\n");
#endif
      for (const velto::sim::ProbeText& p : velto::sim::kProbes)
        std::printf("%s %s: %s\n", p.simulated ? "sim" : "suite", p.name, p.sentence);
      return 0;
    } else if (a == "--pairs") {
      std::vector<uint64_t> seeds;
      // Takes all the remaining arguments as seeds, so an option written after --pairs would be
      // read as a number.
      for (int j = i + 1; j < argc; ++j) seeds.push_back(std::strtoull(argv[j], nullptr, 10));
      velto::sim::Pairs pairs = velto::sim::PairsOf(seeds);
      std::printf("pairs: %zu of %zu met in %zu seeds\n", pairs.seen,
                  pairs.seen + pairs.missing.size(), seeds.size());
      for (const std::string& m : pairs.missing) std::printf("pair never met: %s\n", m.c_str());
      return pairs.missing.empty() ? 0 : 1;
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      return usage();
    }
  }
  // atoi gives 0 for text that is no number, so that ends here too, as does a range written
  // backwards.
  if (days < 1 || first > last) return usage();
  double simulated = 0;
  unsigned passed = 0, failed = 0;
  std::map<std::string, unsigned> reachedBy;  // seeds that reached each probe
  std::clock_t cpu = std::clock();
  for (uint64_t seed = first; seed <= last; ++seed) {
    velto::sim::SeedOutcome o = velto::sim::RunSeed(seed, std::chrono::hours(24 * days));
    simulated += o.days;
    if (o.ok) {
      passed++;
      if (!quiet)
        std::printf("ok %s (%llu runs, %llu exchanges, %llu status files checked)\n",
                    o.plan.c_str(), static_cast<unsigned long long>(o.runs),
                    static_cast<unsigned long long>(o.exchanges),
                    static_cast<unsigned long long>(o.statusWrites));
    } else {
      failed++;
      // The days are printed with the seed because both are passed to RunSeed; the seed alone
      // would replay with the default 30.
      std::printf("FAILED %s\n%sreplay: velto_sim --seed %llu --days %d\n", o.plan.c_str(),
                  o.report.c_str(), static_cast<unsigned long long>(seed), days);
    }
    if (!o.probes.empty()) {
      std::string names;
      for (const auto& [name, count] : o.probes) {
        names += " " + name;
        // One for the seed, whatever count says.
        reachedBy[name]++;
        if (!velto::sim::KnownProbe(name)) {
          // Makes the whole run exit with 1 even when the seed itself passed.
          failed++;
          std::printf("a probe mark no table names: %s\n", name.c_str());
        }
      }
      std::printf("reached:%s\n", names.c_str());
    }
    // Output to a pipe or a file is buffered in blocks; this shows each seed's result as soon as
    // it is done.
    std::fflush(stdout);
    // Tested after a whole seed, so the total can overshoot: --years 2 stops at the first seed
    // that brings it to 730 days or more.
    if (years > 0 && simulated >= years * 365) break;
  }
  double seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  std::printf("simulated %.1f days in %.1f s of CPU (%.0f days a second)\n", simulated, seconds,
              seconds > 0 ? simulated / seconds : 0.0);
#ifdef VELTO_PROBES
  if (last > first) {
    unsigned seeds = passed + failed;
    // The lookup in reachedBy adds a zero for a probe no seed reached, so it still gets its row.
    for (const velto::sim::ProbeText& p : velto::sim::kProbes)
      std::printf("probe %-22s %3u of %u seeds%s\n", p.name, reachedBy[p.name], seeds,
                  p.simulated ? "" : " (the suite's)");
  }
#endif
  std::printf("sim: %u passed, %u failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
