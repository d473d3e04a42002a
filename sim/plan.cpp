/*
 * Turns a seed into the switches and fault rates of one simulated world, and puts them into words.
 * MakePlan draws the fields from one generator, and Kinds reduces a plan to a list of on/off flags
 * in a fixed order. Describe and PairsOf match that list by position, so a kind added to Kinds
 * needs its text at the same place in Describe. A draw added to MakePlan shifts the ones after it,
 * and existing seeds then mean other worlds.
 */
#include "sim/plan.h"

#include <cstdio>
#include <random>

namespace velto::sim {

// receiverRefuses is drawn even when notify is off, so both are tested here, or a kind with no
// effect would count as on. The skew is compared with 0 because it can be negative.
std::vector<std::pair<const char*, bool>> Plan::Kinds() const {
  return {{"api down", apiDown > 0},
          {"malformed replies", apiMalformed > 0},
          {"refusal codes", apiCodes > 0},
          {"slow replies", apiSlow > 0},
          {"sources lie", sourceLies > 0},
          {"sources down", sourceDown > 0},
          {"receiver refuses", notify && receiverRefuses > 0},
          {"redials", addressEvery > 0},
          {"alternating WAN", alternateEvery > 0},
          {"console edits", editEvery > 0},
          {"bad token", badTokenEvery > 0},
          {"slow spells", slowSpellEvery > 0},
          {"no DNS", dnsEvery > 0},
          {"clock skew", clockSkew != 0},
          {"a WAN down", wanDownEvery > 0},
          {"a proxy", proxy},
          {"a late index", create && indexLag > 0},
          {"console deletes", create && deleteEvery > 0},
          {"a record limit", create && limited},
          {"short pages", shortPages},
          {"broken paging", shortPages && brokenPages > 0}};
}

std::string Plan::Describe() const {
  char buf[512];
  // Seven optional parts follow the number of names, each an empty string when off, and must stay
  // in step with the seven %s. snprintf cuts the text at the buffer's size rather than run past
  // it.
  std::snprintf(buf, sizeof buf, "seed %llu: %s, %d names%s%s%s%s%s%s%s",
                static_cast<unsigned long long>(seed), cloud ? "API 3.0" : "token API", names,
                dual ? ", the first A and AAAA" : "", create ? ", the last created" : "",
                remark ? ", the second by remark" : "",
                notify ? (robot ? ", notify a signed robot" : ", notify") : "",
                ping ? ", ping" : "", wans ? ", two WANs, one line each" : "",
                status ? ", a status file" : "");
  std::string out = buf;
  // Each kind on with its rate, then those off: the swarm this seed is.
  auto rate = [](const char* what, int n, const char* unit) {
    return std::string(what) + " " + std::to_string(n) + unit;
  };
  // Holds a text for each kind, even one that is off ("api down 0‰"); the loop below takes the
  // plain name from Kinds instead when the flag is false.
  std::vector<std::string> on = {rate("api down", apiDown, "‰"),
                                 rate("malformed", apiMalformed, "‰"),
                                 rate("codes", apiCodes, "‰"),
                                 rate("slow", apiSlow, "‰"),
                                 rate("sources lie", sourceLies, "‰"),
                                 rate("sources down", sourceDown, "‰"),
                                 rate("receiver refuses", receiverRefuses, "‰"),
                                 rate("redial every", addressEvery, " min"),
                                 rate("alternate every", alternateEvery, " min"),
                                 rate("edit every", editEvery, " min"),
                                 rate("bad token every", badTokenEvery, " min"),
                                 rate("slow spell every", slowSpellEvery, " min"),
                                 rate("no DNS every", dnsEvery, " min"),
                                 rate("clock skew", clockSkew, " s"),
                                 rate("WAN down every", wanDownEvery, " min"),
                                 "a proxy routes the first IPv4 source",
                                 rate("a new record unlisted for", indexLag, " s"),
                                 rate("delete every", deleteEvery, " min"),
                                 "the first create refused for a record limit",
                                 "one record a page behind a paused twin",
                                 rate("later pages answered empty", brokenPages, "‰")};
  std::string onText, offText;
  std::vector<std::pair<const char*, bool>> kinds = Kinds();
  for (size_t i = 0; i < kinds.size(); ++i) {
    std::string& to = kinds[i].second ? onText : offText;
    to += (to.empty() ? "" : ", ") + (kinds[i].second ? on[i] : std::string(kinds[i].first));
  }
  return out + "; on: " + (onText.empty() ? "nothing" : onText) +
         "; off: " + (offText.empty() ? "nothing" : offText);
}

// Each pair lands in exactly one of seen and missing: 21 kinds make 21 * 20 / 2 = 210 pairs, and
// with no seeds all 210 are missing.
Pairs PairsOf(const std::vector<uint64_t>& seeds) {
  // Seed 0 serves only for the names, which are the same for every plan; its flags are not read.
  std::vector<std::pair<const char*, bool>> names = MakePlan(0).Kinds();
  std::vector<std::vector<bool>> met(names.size(), std::vector<bool>(names.size(), false));
  for (uint64_t seed : seeds) {
    std::vector<std::pair<const char*, bool>> k = MakePlan(seed).Kinds();
    // Only cells with i below j are set, and the count below reads the same half, so a pair is
    // never counted twice.
    for (size_t i = 0; i < k.size(); ++i)
      for (size_t j = i + 1; j < k.size(); ++j)
        if (k[i].second && k[j].second) met[i][j] = true;
  }
  Pairs out;
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j) {
      if (met[i][j])
        out.seen++;
      else
        out.missing.push_back(std::string(names[i].first) + " + " + names[j].first);
    }
  return out;
}

Plan MakePlan(uint64_t seed) {
  // The product wraps modulo 2^64, which sets neighbouring seeds far apart. The standard fixes
  // this generator's output, so a seed draws the same numbers on every platform.
  std::mt19937_64 r(seed * 0x9E3779B97F4A7C15ull + 1);
  // Both ends can come up: pick(1, 6) adds a remainder of 0 to 5 to 1. The plain remainder keeps
  // results independent of the library, unlike the standard distributions.
  auto pick = [&](int lo, int hi) { return static_cast<int>(lo + r() % (hi - lo + 1)); };
  Plan p;
  p.seed = seed;
  p.cloud = r() % 2;
  // Three seeds in four get 1 to 6 names, the rest 7 to 12.
  p.names = r() % 4 ? pick(1, 6) : pick(7, 12);
  p.dual = r() % 2;
  p.create = r() % 2 == 0;
  // With one name the draw is skipped, so later fields take earlier numbers. That still replays
  // exactly, since the skip itself follows from the seed.
  p.remark = p.names >= 2 && r() % 3 == 0;
  p.verbose = r() % 4 != 0;
  p.notify = r() % 2;
  p.ping = r() % 3 == 0;
  // Off in about half the seeds, else at a rate of its own.
  auto some = [&](int lo, int hi) { return r() % 2 ? pick(lo, hi) : 0; };
  p.apiDown = some(1, 80);
  p.apiMalformed = some(1, 40);
  p.apiCodes = some(1, 60);
  p.apiSlow = some(1, 50);
  p.sourceLies = some(1, 100);
  p.sourceDown = some(1, 100);
  p.receiverRefuses = some(1, 300);
  p.addressEvery = some(10, 24 * 60);
  p.alternateEvery = some(60, 24 * 60);
  p.editEvery = some(60, 3 * 24 * 60);
  p.badTokenEvery = some(6 * 60, 7 * 24 * 60);
  p.slowSpellEvery = some(120, 3 * 24 * 60);
  p.dnsEvery = some(6 * 60, 7 * 24 * 60);
  int skew = some(1, 3600);
  // The size is drawn above for either API, but the sign only for API 3.0, giving -3600 to 3600
  // seconds; the token API gets no skew.
  p.clockSkew = p.cloud ? (r() % 2 ? skew : -skew) : 0;
  p.wans = r() % 2;
  // A fault that needs a feature stays 0 without it, so that Kinds reports it as off; the create
  // and short-page faults below follow the same rule.
  p.wanDownEvery = p.wans ? some(60, 24 * 60) : 0;
  p.robot = p.notify && r() % 2;
  p.proxy = r() % 2;
  p.status = r() % 2;
  p.indexLag = p.create ? some(5, 60) : 0;
  p.deleteEvery = p.create ? some(12 * 60, 4 * 24 * 60) : 0;
  p.limited = p.create && r() % 2;
  p.shortPages = r() % 2;
  p.brokenPages = p.shortPages ? some(20, 300) : 0;
  return p;
}

}  // namespace velto::sim
