// The world a simulated velto lives in, drawn from one seed: DNSPod (either API) as a stateful
// model, the address sources, and a notification receiver; the faults of the plan, on while the
// safety phase lasts; the trace of everything that crossed the seams, and the watch on it.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fakes/cloud_model.h"
#include "fakes/dnspod_model.h"
#include "sim/plan.h"
#include "sim/watch.h"
#include "velto/base/clock.h"
#include "velto/base/transport.h"
#include "velto/config/config.h"

namespace velto::sim {

// What kind of thing crossed a seam, or happened in the world.
enum class EventKind { Console, Redial, Spell, Heal, Api, Receiver };

// One thing that crossed a seam, or happened in the world.
struct Event {
  SteadyTime at;
  int who;  // the participant (a run or the ticker), -1 for the world or the notifier
  EventKind kind;
  std::string what;  // as the trace shows it, stamped
};

// A message's kind, as the receiver reads it from the request.
enum class MessageKind { Updated, Failing, Recovered, Held, Other };
MessageKind MessageKindOf(std::string_view wire);
const char* NameOf(MessageKind kind);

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
  // What an interface of the simulated router holds: each WAN its own address.
  std::string WanAddress(const std::string& name) const {
    return name == "wan-ct" ? address4 : name == "wan-cu" ? addressCu : "";
  }
  // The address the record of a section must come to hold.
  std::string AddressOf(const Named& n) const {
    return n.via == "wan-cu" ? addressCu : Address(n.type == "AAAA");
  }
  // The records of a zone as they stand.
  std::vector<fakes::FakeRecord> Records(const std::string& domain) const;
  // Changes the value of the record a section means, as its owner would in the console.
  void EditBehindBack(size_t name, SteadyTime now);
  // Someone deletes the created name's record in the console, once velto can have listed it
  // since it made it (and not in the last two days before `deletesEnd`).
  void DeleteCreated(SteadyTime now);
  SteadyTime deletesEnd = SteadyTime::max();

  std::vector<Event> trace;
  Watch watch;
  std::map<size_t, SteadyTime> editedAt;        // the last edit behind velto's back, by name
  SteadyTime answering{};                       // the time of the API request being answered
  std::map<std::string, SteadyTime> createdAt;  // of each record velto created, by id
  // Messages the receiver accepted: time, kind, names.
  struct Message {
    SteadyTime at;
    MessageKind kind;
    std::string names;
  };
  std::vector<Message> messages;
  std::vector<Message> attempts;  // every message that reached the receiver, refused or not
  size_t beats = 0;
  size_t badlySigned = 0;  // robot messages whose sign the robot would not take

  static constexpr const char* kRobotSecret = "SECsim0123456789abcdef0123456789";
  static constexpr const char* kToken = "40123,8c2b1f0e6d9a4c7b3e5f2a1d0c9b8a7e";
  static constexpr const char* kSecretId = "AKIDsim0a1b2c3d4e5f6a7b8c9d";
  static constexpr const char* kSecretKey = "simSecretKey7f3e9a1c5b2d8e4f";

 private:
  HttpReply answerApi(const HttpRequest& request, int who, SteadyTime now, WallTime wall);
  HttpReply answerSource(const HttpRequest& request, int who, SteadyTime now);
  HttpReply answerReceiver(const HttpRequest& request, SteadyTime now, WallTime wall);
  bool chance(int perMille);
  std::string randomAddress(bool v6);
  void note(SteadyTime at, int who, EventKind kind, std::string what);

  Plan plan;
  std::mt19937_64 rng;
  std::vector<Named> named;
  fakes::DnspodModel api{kToken};
  fakes::CloudModel cloud{kSecretId, kSecretKey};
  std::string address4 = "203.0.113.7", address6 = "2001:db8:7::1";
  std::string other4 = "198.51.100.77";      // the other side of a load-balanced default route
  std::string addressCu = "192.0.2.60";      // the second WAN's, asked through wan-cu
  std::string proxyExit = "198.51.100.201";  // what the proxy's tunnel leaves from
  bool healed = false;
  SteadyTime nextAddress{}, nextEdit{}, nextDelete{};
  bool limitTold = false;  // the first create was refused for the plan's limit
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
  Spell wanDown{0, "the second WAN is down"};
  long long nextId = 5000;
};

}  // namespace velto::sim
