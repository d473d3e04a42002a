/*
 * Judges what velto does to the provider's records and how often it calls. What the sources told
 * is noted per run by Told and HeardFrom, and Changing later holds a change against it, so the
 * answers must be noted before the change is judged. Changed compares the records with the
 * attributes kept earlier, and Called works out from each reply which holds must be in force.
 * Findings are gathered in violations, which the simulation empties into its report.
 */
#include "sim/watch.h"

#include <algorithm>
#include <optional>

#include "sim/properties.h"
#include "velto/base/address.h"
#include "velto/base/url.h"
#include "velto/records/record.h"

namespace velto::sim {

// Each row gives a code, how far its refusal reaches and the least minutes a hold must last. The
// last flag, set on two rows, is zoneOnList: when such a code answers a list, Called treats it as
// a refusal of the whole zone. For rows that reach a name alone the minutes go unused.
const std::vector<Code> kLegacyCodes = {
    {"-2", Code::Account, 60}, {"-7", Code::Zone, 60},      {"-8", Code::Zone, 60},
    {"83", Code::Account, 60}, {"85", Code::Account, 60},   {"-15", Code::Zone, 60},
    {"21", Code::Zone, 60},    {"-99", Code::Name, 0},      {"2", Code::Name, 0},
    {"3", Code::Name, 0},      {"6", Code::Name, 60, true}, {"7", Code::Name, 0},
    {"8", Code::Name, 0},      {"9", Code::Name, 60, true}, {"22", Code::Name, 0},
    {"500025", Code::Name, 0}, {"500026", Code::Name, 0},   {"33", Code::Name, 0},
};

// The rows of one minute are the rate limits, and the minute is a floor for the hold. Codes that
// share a beginning need rows of their own, since CodeOf compares whole codes: "LimitExceeded"
// reaches the account, "LimitExceeded.AAAACountLimit" just a name.
const std::vector<Code> kCloudCodes = {
    {"AuthFailure.SignatureFailure", Code::Account, 60},
    {"UnauthorizedOperation", Code::Account, 60},
    {"FailedOperation.AccountIsLocked", Code::Account, 60},
    {"FailedOperation.LoginAreaNotAllowed", Code::Account, 60},
    {"InvalidParameter.AccountIsBanned", Code::Account, 60},
    {"LimitExceeded", Code::Account, 60},
    {"LimitExceeded.FailedLoginLimitExceeded", Code::Account, 60},
    {"IpNotInWhitelist", Code::Account, 60},
    {"OperationDenied.AccessDenied", Code::Account, 60},
    {"RequestLimitExceeded", Code::Account, 1},
    {"RequestLimitExceeded.UinLimitExceeded", Code::Account, 1},
    {"FailedOperation.FrequencyLimit", Code::Account, 1},
    {"InvalidParameter.OperationIsTooFrequent", Code::Account, 1},
    {"InvalidParameter.Common", Code::Account, 1},
    {"FailedOperation.DomainIsLocked", Code::Zone, 60},
    {"FailedOperation.DomainIsSpam", Code::Zone, 60},
    {"OperationDenied.NoPermissionToOperateDomain", Code::Zone, 60},
    {"FailedOperation.TencentCloudForbid", Code::Zone, 60},
    {"InternalError", Code::Name, 0},
    {"FailedOperation.UnknowError", Code::Name, 0},
    {"InvalidParameter.RecordIdInvalid", Code::Name, 0},
    {"InvalidParameter.DomainRecordExist", Code::Name, 0},
    {"LimitExceeded.SubdomainRollLimit", Code::Name, 0},
    {"LimitExceeded.AAAACountLimit", Code::Name, 0},
};

namespace {

// The bad credential the world answers while its spell lasts.
const Code kBadLogins[] = {{"-1", Code::Account, 60},
                           {"AuthFailure.SecretIdNotFound", Code::Account, 60}};

// The value is left out because it is what velto may change. Two records are alike here when the
// rest is, and the same text is shown in the violation.
std::string attributes(const fakes::FakeRecord& r) {
  return r.ttl + "|" + r.line + "|" + (r.enabled ? "1" : "0") + "|" + r.weight + "|" + r.remark;
}

}  // namespace

// Gives the row of a code, or null for a code in none of the tables. The tables last as long as
// the program, so the pointer stays good.
const Code* CodeOf(const std::string& code) {
  for (const std::vector<Code>* table : {&kLegacyCodes, &kCloudCodes})
    for (const Code& c : *table)
      if (code == c.code) return &c;
  for (const Code& c : kBadLogins)
    if (code == c.code) return &c;
  return nullptr;
}

// Counts from the start of simulated time: 90061 seconds become "day 1 01:01:01". Parts of a
// second are dropped.
std::string Stamp(SteadyTime t) {
  long long m = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  char buf[48];
  std::snprintf(buf, sizeof buf, "day %lld %02lld:%02lld:%02lld", m / 86400, m / 3600 % 24,
                m / 60 % 60, m % 60);
  return buf;
}

// Adds to the list and returns, so one change can bring several violations. A number below zero
// means no run, and the text then leaves the run out.
void Watch::violation(int who, SteadyTime now, const std::string& what) {
  violations.push_back(Stamp(now) + (who < 0 ? "" : " #" + std::to_string(who)) + ": " + what);
}

// Sets what a record's attributes are expected to be. A record that was not kept first is taken by
// Changed for one velto made.
void Watch::Keep(const fakes::FakeRecord& record) { kept[record.id] = attributes(record); }

// Notes an answer for this run and counts the moves of the sources' answer. Last answers are
// compared within one key, so "A" and "A via wan-cu" do not count as moves of each other, but a
// move of either is counted under "A", the part before the space. The first answer is no move.
void Watch::Told(int who, const std::string& type, const std::string& answer) {
  told[who][type].insert(answer);
  std::string& last = lastAnswer[type];
  if (!last.empty() && last != answer) answerChanges[type.substr(0, type.find(' '))]++;
  last = answer;
}

// Notes which operators told which address, as the ground for the ConfirmedOnly check.
void Watch::HeardFrom(int who, const std::string& key, const std::string& answer,
                      const std::string& host) {
  std::optional<IpAddress> ip = ParseIp(answer);
  bool v6 = key.starts_with("AAAA");
  // The last test is true when the families differ: an IPv4 answer under an AAAA key, or an IPv6
  // one under an A key.
  if (!ip || !IsPublicAddress(*ip) || IsIpv4(*ip) == v6) return;  // no answer of the family
  // Addresses are kept in one spelling and hosts by their registrable domain, so two hosts of one
  // operator do not confirm each other.
  heardFrom[who][key][CanonicalAddress(*ip)].insert(RegistrableDomain(host));
}

// Judges a change or create against the records as they were before it. The checks go on after a
// violation, except where no section is found, because what follows needs one.
void Watch::Changing(const Change& c, const std::vector<Named>& named,
                     const std::vector<fakes::FakeRecord>& records, int who, SteadyTime now) {
  const std::set<std::string>& heard = told[who][c.type];
  std::optional<IpAddress> ip = ParseIp(c.value);
  bool fromSource = std::any_of(heard.begin(), heard.end(), [&](const std::string& t) {
    return SameValue(c.type, t, c.value);
  });
  if (!fromSource)
    violation(who, now,
              Broke(Property::ToldAddressOnly,
                    c.type + " set to " + c.value + ", which no source told this run"));
  if (!ip || !IsPublicAddress(*ip))
    violation(who, now,
              Broke(Property::ToldAddressOnly, c.type + " set to " + c.value + ", not public"));
  // The record's line says which of two sections of one name it is.
  std::string line = c.line;
  // A change is judged by the line its record is on; for a create no id fits, and the line asked
  // for stands.
  for (const fakes::FakeRecord& r : records)
    if (r.id == c.id) line = r.line;
  const Named* section = nullptr;
  // A section without a line fits a record on whichever line. If several fit, the last one is
  // used.
  for (const Named& n : named)
    if (n.domain == c.domain && n.prefix == c.name && n.type == c.type &&
        (n.line.empty() || n.line == line))
      section = &n;
  if (!section) {
    violation(who, now,
              Broke(Property::MeantRecordOnly,
                    std::string("a ") + (c.create ? "create" : "change") + " of " + c.name + "." +
                        c.domain + " " + c.type + ", which no section names"));
    return;
  }
  // Set to what one operator told while another told a different address: the proxy's.
  const auto& answers =
      heardFrom[who][c.type + (section->via.empty() ? "" : " via " + section->via)];
  std::string value = ip ? CanonicalAddress(*ip) : c.value;
  // An operator that told both addresses does not count against the change. If one operator told X
  // and another Y, setting X is a violation; if the first told Y as well and nobody else did, it
  // is not.
  if (auto mine = answers.find(value); mine != answers.end())
    for (const auto& [other, operators] : answers)
      for (const std::string& op : operators)
        if (other != value && !mine->second.count(op))
          violation(who, now,
                    Broke(Property::ConfirmedOnly, c.name + " " + c.type + " set to " + c.value +
                                                       ", which " + *mine->second.begin() +
                                                       " told while " + op + " told " + other));
  // The earlier check accepts an answer from any route, so a section tied to an interface is
  // checked again against what came through that interface.
  if (!section->via.empty()) {
    const std::set<std::string>& through = told[who][c.type + " via " + section->via];
    if (through.count(c.value) == 0)
      violation(
          who, now,
          Broke(Property::ToldAddressOnly, c.name + " (" + section->line + ") set to " + c.value +
                                               ", which did not come through " + section->via));
  }
  // A record of the same name and type on another line is no obstacle. The checks below are about
  // a record that exists already, so a create ends here.
  if (c.create) {
    for (const fakes::FakeRecord& r : records)
      if (r.name == c.name && r.type == c.type && r.line == c.line)
        violation(
            who, now,
            Broke(Property::OneRecordOneCreate, "a create of " + c.name + " " + c.type +
                                                    " while record " + r.id + " is on its line"));
    return;
  }
  for (const fakes::FakeRecord& r : records) {
    if (r.id != c.id) continue;
    // The remark matters just where the section sets one, as it tells apart records that share a
    // name and type.
    if (r.name != c.name || r.type != c.type ||
        (!section->remark.empty() && r.remark != section->remark))
      violation(who, now,
                Broke(Property::MeantRecordOnly, "record " + r.id + " (" + r.name + " " + r.type +
                                                     ", remark «" + r.remark + "») changed for " +
                                                     c.name));
    // A paused record may be changed when no enabled one of its name and type stands beside it on
    // the section's line.
    for (const fakes::FakeRecord& o : records)
      if (!r.enabled && o.enabled && o.id != r.id && o.name == r.name && o.type == r.type &&
          (section->line.empty() || o.line == section->line))
        violation(who, now,
                  Broke(Property::MeantRecordOnly, "paused record " + r.id + " changed while " +
                                                       o.id + " of the name is enabled"));
    if (SameValue(c.type, r.value, c.value))
      violation(who, now,
                Broke(Property::NoIdleChange,
                      "record " + r.id + " set to " + c.value + ", which it already holds"));
    // The count goes up before the test, so the first write is compared as 1. With no change of
    // the answer the second write is a violation; with one change, the third is.
    if (int writes = ++writesSinceCause[r.id]; writes > 1 + answerChanges[c.type])
      violation(who, now,
                Broke(Property::WritesBounded,
                      "record " + r.id + " written " + std::to_string(writes) + " times, with " +
                          std::to_string(answerChanges[c.type]) +
                          " changes of the sources' answer since the last redial, edit or spell"));
    std::vector<SteadyTime>& times = changes[r.id];
    // Drops changes older than 30 minutes, so the window moves with the clock. One exactly 30
    // minutes old still counts, and the eleventh inside the window is a violation.
    std::erase_if(times, [&](SteadyTime t) { return now - t > std::chrono::minutes(30); });
    times.push_back(now);
    if (times.size() > 10)
      violation(
          who, now,
          Broke(Property::NoFlapping, "record " + r.id + " changed " +
                                          std::to_string(times.size()) + " times in 30 minutes"));
    return;
  }
}

// Finds what a call did beyond the value. An id not seen before is returned as made and remembered
// in madeIds, which Remarked relies on; a known id must still have its kept attributes.
std::vector<std::string> Watch::Changed(const std::vector<fakes::FakeRecord>& records, int who,
                                        SteadyTime now) {
  std::vector<std::string> made;
  for (const fakes::FakeRecord& r : records) {
    auto it = kept.find(r.id);
    if (it == kept.end()) {
      kept[r.id] = attributes(r);
      made.push_back(r.id);
      madeIds.insert(r.id);
    } else if (it->second != attributes(r)) {
      violation(who, now,
                Broke(Property::MeantRecordOnly,
                      "record " + r.id + " had " + it->second + ", now " + attributes(r)));
      // Takes the new state as the expected one, so that one change is reported once and not after
      // each later call.
      it->second = attributes(r);
    }
  }
  return made;
}

// Setting a remark is allowed on a record made during this seed, and then just for a section that
// creates and asks for that very remark.
void Watch::Remarked(const std::vector<fakes::FakeRecord>& records, const std::string& id,
                     const std::vector<Named>& named, int who, SteadyTime now) {
  for (const fakes::FakeRecord& r : records) {
    if (r.id != id) continue;
    bool meant =
        madeIds.count(id) > 0 && std::any_of(named.begin(), named.end(), [&](const Named& n) {
          return n.create && n.prefix == r.name && n.type == r.type && n.remark == r.remark;
        });
    if (!meant)
      violation(who, now,
                Broke(Property::MeantRecordOnly,
                      "a remark set on record " + id + ", which velto did not make for it"));
    // Without this, the next Changed would report the new remark as an unwanted change.
    kept[id] = attributes(r);
  }
}

// Counts a create when it is sent, without regard to its reply. The key has no line, so creates on
// two lines of one name and type share the day. A create exactly 24 hours after the last one is
// allowed.
void Watch::CreateSent(const std::string& domain, const std::string& name, const std::string& type,
                       int who, SteadyTime now) {
  std::string key = domain + " " + name + " " + type;
  if (auto it = created.find(key); it != created.end() && now - it->second < std::chrono::hours(24))
    violation(who, now,
              Broke(Property::OneRecordOneCreate,
                    "a second create of " + name + " " + type + " within a day"));
  created[key] = now;
}

void Watch::FailedLogin(SteadyTime now) {
  failedLogins.push_back(now);
  // The times are added in order, so the oldest are at the front and the loop can stop at the
  // first one still within five minutes.
  while (!failedLogins.empty() && now - failedLogins.front() > std::chrono::minutes(5))
    failedLogins.erase(failedLogins.begin());
  if (failedLogins.size() >= 30)
    violation(-1, now, Broke(Property::HoldsRespected, "30 failed logins within 5 minutes"));
}

// The list is judged against the holds as they stood when the call was made, and the reply's code
// is applied afterwards. In the other order, a list that brings a refusal could be charged with
// the hold it caused.
void Watch::Called(const std::string& domain, bool list, const std::string& code, int who,
                   SteadyTime now, std::chrono::milliseconds latency, const std::string& listed) {
  if (!listed.empty()) {
    std::vector<SteadyTime>& times = listsOf[domain + " " + listed];
    std::erase_if(times, [&](SteadyTime t) { return now - t >= std::chrono::hours(1); });
    times.push_back(now);
    // Tested for equality so that going over the limit is reported as it happens, not again for
    // each further list in the same hour.
    if (times.size() == kListsAnHour + 1)
      violation(
          who, now,
          Broke(Property::CallsBounded, listed + "." + domain + " listed " +
                                            std::to_string(times.size()) + " times in an hour"));
  }
  // The end is not part of the hold: a list at exactly that moment is allowed.
  auto covers = [&](const Held& h) { return now >= h.from && now < h.until; };
  // A list begun before the hold may finish its pages: it is a list's first page that must
  // wait for the hold's end.
  if (list && !listed.empty() && (covers(account) || covers(zones[domain])))
    violation(who, now,
              Broke(Property::HoldsRespected, "a list of " + domain + " while a hold covers it"));
  const Code* known = CodeOf(code);
  // A code without a row begins no hold.
  if (!known) return;
  auto reach = list && known->zoneOnList ? Code::Zone : known->reach;
  // A refusal of one name leaves the account and the zone free to be listed.
  if (reach == Code::Name) return;
  // Told when the reply arrives, with a second to spare for the run's own grid slack; a
  // refusal that comes while a hold is on begins none.
  SteadyTime at = now + latency + std::chrono::seconds(1);
  Held& h = reach == Code::Account ? account : zones[domain];
  // The hold expected here is a little shorter than the real one, to spare calls at its edges. A
  // 60-minute refusal at 12:00:00 with no latency covers 12:00:01 to 12:59:59, a one-minute one
  // 12:00:01 to 12:00:59. A refusal within that span does not lengthen it.
  if (at >= h.until)
    h = {at, at + std::chrono::minutes(known->leastMinutes) - std::chrono::seconds(2)};
}

}  // namespace velto::sim
