// What one seed makes of the world: the API, the names and what they ask, the faults and how
// often each comes. Printed with the seed, so that a failure can be read.
#pragma once

#include <cstdint>
#include <string>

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
  bool status = false;  // velto writes a status file, each held against the records
  int indexLag = 0;     // lists that miss a record just created (it is indexed after a delay)
  std::string Describe() const;
};

Plan MakePlan(uint64_t seed);

}  // namespace velto::sim
