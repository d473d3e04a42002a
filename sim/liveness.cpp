#include "sim/liveness.h"

#include <algorithm>
#include <deque>
#include <map>

#include "sim/properties.h"
#include "velto/records/record.h"

namespace velto::sim {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

// The names a message is about, from its {names}, percent-encoded and comma-separated.
std::vector<std::string> namesOf(const std::string& encoded) {
  std::string text;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      text += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += encoded[i];
    }
  }
  std::vector<std::string> out;
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    if (comma > at) out.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

}  // namespace

std::string Unsettled(const World& world) {
  for (const Named& n : world.Names()) {
    bool holds = false;
    for (const fakes::FakeRecord& r : world.Records(n.domain))
      if (r.name == n.prefix && r.type == n.type && (n.remark.empty() || r.remark == n.remark) &&
          (n.line.empty() || r.line == n.line))
        holds = holds || SameValue(n.type, r.value, world.AddressOf(n));
    if (!holds) return n.prefix + "." + n.domain + " " + n.type;
  }
  return "";
}

std::vector<std::string> MessageViolations(const World& world, SteadyTime healAt) {
  std::vector<std::string> out;
  auto fail = [&out](std::string what) { out.push_back(std::move(what)); };
  // A name with A and AAAA may be told of each type once an hour.
  std::map<std::string, size_t> types;
  for (const Named& n : world.Names()) types[n.prefix + "." + n.domain]++;
  // The quiet hour counts from when a message is queued; a refused one reaches the receiver
  // up to 6 minutes later, on its retries.
  const auto window = hours(1) - minutes(6);
  std::map<std::pair<MessageKind, std::string>, std::deque<SteadyTime>> recent;
  std::map<std::string, std::string> lastKind;
  for (const World::Message& m : world.messages) {
    std::vector<std::string> names = namesOf(m.names);
    for (size_t i = 0; i < names.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (names[i] == names[j])
          fail(Broke(Property::MessagesRareAndClosed, names[i] + " twice in one message"));
    for (const std::string& name : names) {
      if (m.kind == MessageKind::Recovered) {
        // Never quieted: it closes a failing, which is quieted; paired below, not rated.
        lastKind[name] = NameOf(m.kind);
        continue;
      }
      auto& times = recent[{m.kind, name}];
      while (!times.empty() && m.at - times.front() >= window) times.pop_front();
      times.push_back(m.at);
      if (times.size() > std::max<size_t>(1, types[name]))
        fail(Broke(Property::MessagesRareAndClosed,
                   std::to_string(times.size()) + " " + NameOf(m.kind) + " messages for " + name +
                       " within an hour, the last at " + Stamp(m.at)));
      if (m.kind == MessageKind::Failing || m.kind == MessageKind::Recovered)
        lastKind[name] = NameOf(m.kind);
      if (m.kind == MessageKind::Failing && m.at >= healAt)
        lastKind[name] = "failing after the faults healed";
    }
  }
  for (const auto& [name, kind] : lastKind)
    if (kind == "failing after the faults healed")
      fail(Broke(Property::MessagesRareAndClosed,
                 name + " was told failing after the faults healed, and never recovered"));
  // A recovered closes a failing: two taken for a name with no failing sent between them
  // (refused or not) would be a flood that no quiet hour stops.
  std::map<std::string, std::vector<std::pair<SteadyTime, MessageKind>>> closing;
  for (const World::Message& m : world.attempts)
    if (m.kind == MessageKind::Failing)
      for (const std::string& name : namesOf(m.names)) closing[name].push_back({m.at, m.kind});
  for (const World::Message& m : world.messages)
    if (m.kind == MessageKind::Recovered)
      for (const std::string& name : namesOf(m.names)) closing[name].push_back({m.at, m.kind});
  for (auto& [name, events] : closing) {
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // A name of A and AAAA may have a failing open for each type, closed one by one; a message
    // names the name once, whichever types it tells of, so a failing may open both.
    size_t open = 0, most = std::max<size_t>(1, types[name]);
    bool closed = false;
    for (const auto& [at, kind] : events) {
      if (kind == MessageKind::Failing) {
        open = most;
      } else if (open == 0 && closed) {
        fail(Broke(Property::MessagesRareAndClosed,
                   name + " was told recovered twice with no failing between, the second at " +
                       Stamp(at)));
      } else {
        open = open > 0 ? open - 1 : 0;
        closed = true;
      }
    }
  }
  // Every failing the receiver was sent, refused or not, is followed by a recovered.
  std::map<std::string, std::string> lastTried;
  for (const World::Message& m : world.attempts)
    if (m.kind == MessageKind::Failing || m.kind == MessageKind::Recovered)
      for (const std::string& name : namesOf(m.names)) lastTried[name] = NameOf(m.kind);
  for (const auto& [name, kind] : lastTried)
    if (kind == "failing")
      fail(Broke(Property::MessagesRareAndClosed, name + " was told failing and never recovered"));
  if (world.badlySigned > 0)
    fail(Broke(Property::RobotsSignedRight,
               std::to_string(world.badlySigned) + " robot messages signed wrong or late"));
  return out;
}

}  // namespace velto::sim
