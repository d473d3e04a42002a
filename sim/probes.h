// The probe marks velto's policy rooms carry, each named and said in words in this one place:
// `velto_sim --probes` lists them, and the CI seeds must reach every one marked for the
// simulation (the others are reached by the suite alone: a socket's bind, a day-long wait).
#pragma once

#include <string_view>

namespace velto::sim {

// The table rows are plain literals, so the table can be constexpr and takes no work at start-up.
// The name is compared by its text, so it has to be spelled exactly as the mark it stands for.
struct ProbeText {
  const char* name;
  // Setting this to true also puts a demand on the CI seeds, which then have to reach the mark; a
  // row the simulated world has no way to reach would fail them and so stays false.
  bool simulated;  // the simulation's world can reach it
  const char* sentence;
};

// A name belongs here once: the search below stops at the first row that fits, so a second row of
// the same name would go unnoticed with its own sentence and flag. The order of rows has no effect
// on the answer, and the array's size follows from its rows.
inline constexpr ProbeText kProbes[] = {
    {"hold.account", true, "a refusal of the account's reach begins a hold on every call"},
    {"hold.domain", true, "a refusal of one zone's reach begins a hold on its names"},
    {"hold.throttle", true, "a rate limit begins a hold of a minute, not an hour"},
    {"hold.doubled", true, "a refusal right after a hold doubles it"},
    {"hold.ended", true, "a hold ends and calls resume"},
    {"flap.engaged", true, "a value that keeps going back holds its name"},
    {"flap.released", true, "a name held for flapping gets its turn again"},
    {"create.sent", true, "a name without a record gets one"},
    {"create.listed-again", true,
     "a create answered \"already exists\" or a limit is listed again"},
    {"create.held-back", true, "a name still without a record gets no second create that day"},
    {"create.not-listed-yet", true, "a record just made and not listed yet stands for the name"},
    {"create.never-listed", false, "a record made that no list shows fails its name for a day"},
    {"list.page2.token", true, "a token API list asks for its next page"},
    {"list.page2.cloud", true, "an API 3.0 list asks for its next page"},
    {"list.partial", true, "a list ends short of the total the provider counts: it is partial"},
    {"tc3.signed-again", true, "a call refused for its time is signed again on the provider's"},
    {"via.address-bind", false, "a via probe refused the device binds to the address alone"},
    {"source.failed", true, "a source that failed is passed over for the next"},
    {"source.unusable", true, "an answer that is no public address of the family is passed over"},
    {"source.out-of-time", false, "a source is not asked: the probe's time is spent"},
    {"source.unconfirmed", true, "no source of another operator confirms the address"},
    {"source.disputed", true, "two operators' sources disagree: nothing is written"},
    {"notify.retry", true, "a message the receiver refused is sent again later"},
    {"notify.superseded", false, "a message waiting to be sent again is stale and dropped"},
    {"notify.dropped", true, "a message refused on every attempt is dropped"},
    {"notify.ping-failed", true, "a ping the receiver refused is not sent again"},
    {"notify.queue-full", false, "a message waits for room in a full queue"},
    {"run.hold-and-change", true, "one run both begins a hold and changes a record"},
    {"drift.repaired", true, "a record edited behind velto's back is set again"},
    {"overlap.taken", true, "a run passes over a name that a run in flight has"},
    {"schedule.busy", false, "a tick starts no run: the most runs are in flight already"},
};

// Tells whether a mark has a row above. The match is on the whole name and its case: "hold" does
// not find "hold.account".
inline bool KnownProbe(std::string_view name) {
  // The comparison is of a string_view with a C string, so it goes by characters and length, not
  // by pointer.
  for (const ProbeText& p : kProbes)
    if (name == p.name) return true;
  // A mark added to the code without a row in the table ends here.
  return false;
}

}  // namespace velto::sim
