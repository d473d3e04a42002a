#include "sim/plan.h"

#include <cstdio>
#include <random>

namespace velto::sim {

std::string Plan::Describe() const {
  char buf[512];
  std::snprintf(
      buf, sizeof buf,
      "seed %llu: %s, %d names%s%s%s%s%s; faults (per mille) api down %d, malformed %d, "
      "codes %d, slow %d, sources lie %d, down %d, receiver refuses %d; every (min) "
      "address %d, alternate %d, edit %d, bad token %d, slow spell %d, no DNS %d; clock skew %d "
      "s%s, a WAN down every %d min%s%s%s",
      static_cast<unsigned long long>(seed), cloud ? "API 3.0" : "token API", names,
      dual ? ", the first A and AAAA" : "", create ? ", the last created" : "",
      remark ? ", the second by remark" : "",
      notify ? (robot ? ", notify a signed robot" : ", notify") : "", ping ? ", ping" : "", apiDown,
      apiMalformed, apiCodes, apiSlow, sourceLies, sourceDown, receiverRefuses, addressEvery,
      alternateEvery, editEvery, badTokenEvery, slowSpellEvery, dnsEvery, clockSkew,
      wans ? "; two WANs, one line each" : "", wanDownEvery,
      proxy ? "; a proxy routes the first IPv4 source" : "", status ? "; a status file" : "",
      create && indexLag
          ? ("; a new record unlisted for " + std::to_string(indexLag) + " lists").c_str()
          : "");
  return buf;
}

Plan MakePlan(uint64_t seed) {
  std::mt19937_64 r(seed * 0x9E3779B97F4A7C15ull + 1);
  auto pick = [&](int lo, int hi) { return static_cast<int>(lo + r() % (hi - lo + 1)); };
  Plan p;
  p.seed = seed;
  p.cloud = r() % 2;
  p.names = r() % 4 ? pick(1, 6) : pick(7, 12);
  p.dual = r() % 2;
  p.create = r() % 3 == 0;
  p.remark = p.names >= 2 && r() % 3 == 0;
  p.verbose = r() % 4 != 0;
  p.notify = r() % 2;
  p.ping = r() % 3 == 0;
  p.apiDown = pick(0, 80);
  p.apiMalformed = pick(0, 40);
  p.apiCodes = pick(0, 60);
  p.apiSlow = pick(0, 50);
  p.sourceLies = pick(0, 100);
  p.sourceDown = pick(0, 100);
  p.receiverRefuses = pick(0, 300);
  p.addressEvery = pick(0, 3) ? pick(10, 24 * 60) : 0;
  p.alternateEvery = r() % 4 == 0 ? pick(60, 24 * 60) : 0;
  p.editEvery = r() % 2 ? pick(60, 3 * 24 * 60) : 0;
  p.badTokenEvery = r() % 4 == 0 ? pick(6 * 60, 7 * 24 * 60) : 0;
  p.slowSpellEvery = r() % 3 == 0 ? pick(120, 3 * 24 * 60) : 0;
  p.dnsEvery = r() % 4 == 0 ? pick(6 * 60, 7 * 24 * 60) : 0;
  p.clockSkew = p.cloud && r() % 3 == 0 ? pick(-3600, 3600) : 0;
  p.wans = r() % 3 == 0;
  p.wanDownEvery = p.wans && r() % 2 ? pick(60, 24 * 60) : 0;
  p.robot = p.notify && r() % 2;
  // Drawn last, so that the draws before it, and the seeds kept as regressions, stay as they were.
  p.proxy = r() % 3 == 0;
  p.status = r() % 2;
  p.indexLag = p.create && r() % 2 ? pick(1, 3) : 0;
  return p;
}

}  // namespace velto::sim
