// What one seed makes of the world: the API, the names and what they ask, the faults and how
// often each comes. Printed with the seed, so that a failure can be read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velto::sim {

struct Plan {
  uint64_t seed = 0;
  bool cloud = false;   // API 3.0, else the token API
  int names = 3;        // domain sections, over two zones
  bool dual = false;    // the first name keeps A and AAAA
  bool create = false;  // the last name has create = yes and starts without a record
  bool remark = false;  // the second name has a remark and a twin record without it
  bool verbose = true;
  bool notify = false, ping = false;
  bool robot = false;  // the receiver is a signed 钉钉 robot that refuses in a 200
  // Faults while the safety phase lasts, in thousandths of the exchanges they may touch.
  int apiDown = 0, apiMalformed = 0, apiCodes = 0, apiSlow = 0;
  int sourceLies = 0, sourceDown = 0;
  int receiverRefuses = 0;
  // Events, on average once in this many minutes (0: never).
  int addressEvery = 0;    // the public address changes (a redial)
  int alternateEvery = 0;  // the WAN answers from its other address for a while
  int editEvery = 0;       // someone edits a record in the console
  int badTokenEvery = 0;   // the credential is refused for up to an hour
  int slowSpellEvery = 0;  // for up to an hour every API reply takes seconds: runs overlap
  int dnsEvery = 0;        // for up to an hour no name resolves
  int clockSkew = 0;       // seconds the provider's clock is off ours (API 3.0)
  // Two WANs: one name on two lines, each set from the web sources through its own interface.
  bool wans = false;
  int wanDownEvery = 0;  // the second WAN is down for a while (its probes fail)
  // A proxy in "bypass mainland" mode: the first IPv4 source, asked by the default route, sees
  // the proxy's exit address while the faults last.
  bool proxy = false;
  bool status = false;   // velto writes a status file, each held against the records
  int indexLag = 0;      // seconds a record just created is not listed (it is indexed late)
  int deleteEvery = 0;   // someone deletes the created name's record in the console
  bool limited = false;  // the first create is refused with the plan's record limit
  // Pages of one record, the name's own record behind a paused twin (and, on the token API, a
  // TXT record): every list pages.
  bool shortPages = false;
  int brokenPages = 0;  // per mille of later pages answered "no records" below the total
  std::string Describe() const;
  // Every fault and event kind, and whether this seed has it on: the pairs table's rows.
  std::vector<std::pair<const char*, bool>> Kinds() const;
};

// Each fault and event kind is fully off in about half the seeds (a kind always on can keep
// another path from ever being reached), and when on comes at a rate drawn from the seed.
Plan MakePlan(uint64_t seed);

// The pairs of kinds some seed of `seeds` had on together, and those none did.
struct Pairs {
  size_t seen = 0;
  std::vector<std::string> missing;  // "api down + no DNS"
};
Pairs PairsOf(const std::vector<uint64_t>& seeds);

}  // namespace velto::sim
