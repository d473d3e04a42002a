// What must never happen to the provider's records and calls, checked at the moment the world
// sees it (the safety properties of sim/properties.h that concern the provider).
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fakes/dnspod_model.h"
#include "velto/base/clock.h"

namespace velto::sim {

// The refusals the world answers with, and the least hold each must begin in velto: the
// account's, the zone's, or none (that name's back-off alone).
struct Code {
  const char* code;
  enum { Account, Zone, Name } reach;
  int leastMinutes;
  bool zoneOnList = false;  // a list's refusal reaches the zone ("domain id invalid")
};
extern const std::vector<Code> kLegacyCodes, kCloudCodes;
const Code* CodeOf(const std::string& code);

// The record each section means, as the world keeps it.
struct Named {
  std::string domain, prefix, type, line, remark;
  bool create = false;
  std::string via{};  // the interface its source asks through; empty: any route
};

// A change a request asks of the provider, as the world reads it.
struct Change {
  bool create = false;
  std::string domain, name, id, value, line, type;
};

// A name's lists an hour that no velto needs: a change every 3 minutes (the flap guard's most)
// and its back-off's tries fit many times over; a name tried every tick is far beyond.
inline constexpr size_t kListsAnHour = 40;

// "day 3 04:05:06": virtual time since the start.
std::string Stamp(SteadyTime t);

class Watch {
 public:
  std::vector<std::string> violations;

  // What the records held at the start, and what velto must leave alone on them.
  void Keep(const fakes::FakeRecord& record);
  // A source told participant `who` this answer for a family ("A" or "AAAA"; "A via IFACE"
  // when asked through one interface only).
  void Told(int who, const std::string& type, const std::string& answer);
  // The same, keyed "A", "AAAA" or "A via IFACE" as the section asks it, with the operator of
  // the source that told it.
  void HeardFrom(int who, const std::string& key, const std::string& answer,
                 const std::string& host);
  // The participant's run is over: what it was told goes with it.
  void Forget(int who) {
    told.erase(who);
    heardFrom.erase(who);
  }
  // Before the provider makes `change`, with the records as they stand.
  void Changing(const Change& change, const std::vector<Named>& named,
                const std::vector<fakes::FakeRecord>& records, int who, SteadyTime now);
  // After it: what the user set on each record is as it was (a record velto made is new).
  // Returns the ids of records not seen before.
  std::vector<std::string> Changed(const std::vector<fakes::FakeRecord>& records, int who,
                                   SteadyTime now);
  // Something happened that may move a record: a redial, a console edit, a spell. From then
  // on a record may be written once, and once more for each change of its family's answer.
  void Caused() {
    writesSinceCause.clear();
    answerChanges.clear();
  }
  // A call the provider refused as a failed login.
  void FailedLogin(SteadyTime now);
  // A create was sent, whatever comes of it (refused, lost, made): at most one a name a day.
  void CreateSent(const std::string& domain, const std::string& name, const std::string& type,
                  int who, SteadyTime now);
  // A remark call set record `id`'s remark: only on a record velto made, to its section's.
  void Remarked(const std::vector<fakes::FakeRecord>& records, const std::string& id,
                const std::vector<Named>& named, int who, SteadyTime now);
  // A call of `domain`, a list or not, and the code it was answered (empty: none) that reaches
  // velto `latency` later; `listed`, the name whose list's first page it asked, if any.
  void Called(const std::string& domain, bool list, const std::string& code, int who,
              SteadyTime now, std::chrono::milliseconds latency, const std::string& listed = {});

 private:
  struct Held {
    SteadyTime from{}, until{};
  };
  void violation(int who, SteadyTime now, const std::string& what);

  std::map<int, std::map<std::string, std::set<std::string>>> told;
  // By participant and key: each answer, and the operators that told it.
  std::map<int, std::map<std::string, std::map<std::string, std::set<std::string>>>> heardFrom;
  std::map<std::string, std::string> kept;  // id: TTL, line, status, weight and remark
  std::set<std::string> madeIds;            // the records velto created
  std::map<std::string, std::vector<SteadyTime>> listsOf;  // by domain and name, the last hour
  std::map<std::string, SteadyTime> created;
  std::map<std::string, std::vector<SteadyTime>> changes;  // by record id, the last 30 minutes
  std::map<std::string, int> writesSinceCause;             // by record id
  std::map<std::string, std::string> lastAnswer;           // by key ("A", "A via eth1")
  std::map<std::string, int> answerChanges;                // by family, since the cause
  std::vector<SteadyTime> failedLogins;
  Held account;
  std::map<std::string, Held> zones;
};

}  // namespace velto::sim
