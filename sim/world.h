// The world a simulated velto lives in, drawn from one seed: DNSPod (either API) as a stateful
// model with its own rules, the address sources, and a notification receiver; the faults of the
// plan, on while the safety phase lasts; and the trace of everything that crossed the seams.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/cloud_model.h"
#include "tests/fakes/dnspod_model.h"
#include "velto/clock.h"
#include "velto/config.h"
#include "velto/transport.h"

namespace velto::sim {

// What a seed makes of the world; printed with the seed, so that a failure can be read.
struct Plan {
  uint64_t seed = 0;
  bool cloud = false;   // API 3.0, else the token API
  int names = 3;        // domain sections, over two zones
  bool dual = false;    // the first name keeps A and AAAA
  bool create = false;  // the last name has create = yes and starts without a record
  bool remark = false;  // the second name has a remark and a twin record without it
  bool verbose = true;
  bool notify = false, ping = false;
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
  std::string Describe() const;
};

Plan MakePlan(uint64_t seed);

// "day 3 04:05:06": virtual time since the start.
std::string Stamp(SteadyTime t);

// One thing that crossed a seam, or happened in the world.
struct Event {
  SteadyTime at;
  int who;  // the participant (a run or the ticker), -1 for the world or the notifier
  std::string what;
};

// The record each section means, as the world keeps it.
struct Named {
  std::string domain, prefix, type, line, remark;
  bool create = false;
};

class World {
 public:
  World(const Plan& plan, uint64_t seed);

  Config MakeConfig() const;
  const std::vector<Named>& Names() const { return named; }

  // Answers one exchange; `who` is the calling participant. `latency` gets how long it takes.
  HttpReply Answer(const HttpRequest& request, int who, SteadyTime now, WallTime wall,
                   std::chrono::milliseconds& latency);

  // Does what falls due at `now`: address changes, edits behind velto's back, the end of a bad
  // token's spell. Returns when it next has something to do.
  SteadyTime Step(SteadyTime now);

  // Faults stop; the address and the credential are good from now on.
  void Heal(SteadyTime now);
  bool Healed() const { return healed; }

  // The public address of a family, as the sources answer when they tell the truth.
  std::string Address(bool v6) const { return v6 ? address6 : address4; }
  // The records of a zone as they stand.
  std::vector<fakes::FakeRecord> Records(const std::string& domain) const;
  // Changes the value of the record a section means, as its owner would in the console.
  void EditBehindBack(size_t name, SteadyTime now);

  std::vector<Event> trace;
  // What each participant's current run was told by the sources, by family ("A"/"AAAA").
  std::map<int, std::map<std::string, std::set<std::string>>> reported;
  std::vector<std::string> violations;
  // Messages the receiver accepted: time, kind, names.
  struct Message {
    SteadyTime at;
    std::string kind, names;
  };
  std::vector<Message> messages;
  size_t beats = 0;

  static constexpr const char* kToken = "40123,8c2b1f0e6d9a4c7b3e5f2a1d0c9b8a7e";
  static constexpr const char* kSecretId = "AKIDsim0a1b2c3d4e5f6a7b8c9d";
  static constexpr const char* kSecretKey = "simSecretKey7f3e9a1c5b2d8e4f";

 private:
  HttpReply answerApi(const HttpRequest& request, int who, SteadyTime now, WallTime wall);
  HttpReply answerSource(const HttpRequest& request, int who, SteadyTime now);
  HttpReply answerReceiver(const HttpRequest& request, SteadyTime now);
  // What the provider is about to change, checked before the model changes it.
  void checkChange(const std::string& action, const std::map<std::string, std::string>& fields,
                   int who, SteadyTime now);
  bool chance(int perMille);
  std::string randomAddress(bool v6);
  void note(SteadyTime at, int who, std::string what);

  Plan plan;
  std::mt19937_64 rng;
  std::vector<Named> named;
  fakes::DnspodModel api{kToken};
  fakes::CloudModel cloud{kSecretId, kSecretKey};
  std::string address4 = "203.0.113.7", address6 = "2001:db8:7::1";
  std::string other4 = "198.51.100.77";  // the other WAN's
  bool healed = false;
  SteadyTime nextAddress{}, nextEdit{};
  // A while in which something is wrong: it comes once in `every` minutes on average.
  struct Spell {
    int every;
    const char* what;
    SteadyTime next{}, until{};
    bool on(SteadyTime now) const { return now < until; }
  };
  Spell alternating{0, "the WAN answers from both sides"};
  Spell slow{0, "the API answers slowly"};
  Spell badToken{0, "the credential is refused"};
  Spell unresolved{0, "no name resolves"};
  // The attributes velto must leave alone, by record id: TTL, line, status, weight, remark.
  std::map<std::string, std::string> kept;
  // Per record: the times of modifications that changed nothing.
  std::map<std::string, std::vector<SteadyTime>> idle;
  std::vector<SteadyTime> failedLogins;
  // S4: until when the account, and each zone, must see no list call: the least hold velto
  // must have begun when a refusal of that reach reached it.
  struct Held {
    SteadyTime from{}, until{};
  };
  Held accountHeld;
  std::map<std::string, Held> zoneHeld;
  void checkHolds(const HttpRequest& request, const HttpReply& reply, int who, SteadyTime now,
                  std::chrono::milliseconds latency);
  // Creates sent, by name, and the records of each name, type and line the world holds.
  std::map<std::string, std::vector<SteadyTime>> creates;
  long long nextId = 5000;
};

}  // namespace velto::sim
