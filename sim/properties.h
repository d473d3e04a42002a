// What the simulation holds velto to, each named in words in this one place: a violation names
// the property it broke, and `velto_sim --properties` lists them.
#pragma once

#include <string>

namespace velto::sim {

// The values tie a checker's finding to its row in kProperties. Broke looks a row up by value and
// not by position, so the two lists may differ in order, but a value added here needs a row there
// or its violations appear without a name.
enum class Property {
  // Safety: never, at any moment of any seed.
  ToldAddressOnly,
  // Watch looks at this from three sides: the section a change is for, the attributes left after a
  // call, and who may set a remark.
  MeantRecordOnly,
  // Compared by SameValue before the change is applied, so another spelling of the same address
  // counts as idle too.
  NoIdleChange,
  // A list that began before the hold may go on to its next pages.
  HoldsRespected,
  // Read from the log's own lines, not from the state of the holds.
  HoldsBounded,
  SecretsKept,
  RunsBounded,
  // Two checks stand behind it: a create is held against the records on its line, and against the
  // last create of that name and type.
  OneRecordOneCreate,
  OwnLinesOnly,
  NoFlapping,
  StatusTruthful,
  ConfirmedOnly,
  CallsBounded,
  // With two changes of the answer, three writes are allowed and the fourth is a violation.
  WritesBounded,
  // Liveness: once the faults heal.
  NamesSettle,
  // Judged 61 minutes after the edit, which gives a minute of slack.
  DriftRepaired,
  MessagesRareAndClosed,
  RobotsSignedRight,
};

// Joined to its enumerator by the first field, so a row can be moved freely.
struct PropertyText {
  Property property;
  // Broke puts a colon and the detail straight after it, so it carries no end mark.
  const char* name;      // short, in a violation's first words
  const char* sentence;  // what it holds
};

// Bounds quoted in the sentences are text alone: the checkers hold their own numbers, so a changed
// limit has to be changed in both places.
inline constexpr PropertyText kProperties[] = {
    {Property::ToldAddressOnly, "told address only",
     "a record is set only to an address a source told that run, of its family, public, and "
     "for a section asked through one interface an address that came through it"},
    {Property::MeantRecordOnly, "meant record only",
     "only the record the section means is changed or created, and the rest of it is kept"},
    {Property::NoIdleChange, "no idle change", "no change is sent that the record already holds"},
    {Property::HoldsRespected, "holds respected",
     "no list begins for a domain while a hold covers it, and never 30 failed logins in 5 "
     "minutes"},
    {Property::HoldsBounded, "holds bounded",
     "no hold lasts longer than its code may cause: a rate limit 30 minutes, any other refusal "
     "6 hours, however often it doubles"},
    {Property::SecretsKept, "secrets kept",
     "no run of a secret in a log line; the API's credential goes to the API only, and no "
     "secret to an address source"},
    {Property::RunsBounded, "runs bounded", "no more runs in flight than the schedule's bound"},
    {Property::OneRecordOneCreate, "one record, one create a day",
     "never a second record of one name, type and line; at most one create a name a day"},
    {Property::OwnLinesOnly, "own lines only",
     "every line is whole and one of velto's own; without verbose, one of the three formats"},
    {Property::NoFlapping, "no flapping",
     "no record changes more than 10 times in 30 minutes, even on a WAN that answers from "
     "either side"},
    {Property::StatusTruthful, "status truthful",
     "when a run writes the status file, every address it says a record holds is the one the "
     "record holds (a record edited in the console is left out until velto can have listed it "
     "again)"},
    {Property::ConfirmedOnly, "confirmed only",
     "no record is set to an address one operator's source told while another operator's told "
     "a different one in that run (a proxy routes one of them)"},
    {Property::CallsBounded, "calls bounded",
     "no name is listed more than 40 times in an hour, however it fails or its address moves"},
    {Property::WritesBounded, "writes bounded",
     "after a redial, a console edit or a spell, a record is written once, and once more only "
     "for each time the sources' answer of its family has changed since"},
    {Property::NamesSettle, "names settle",
     "every name holds its address 6 h 35 min after the faults heal, and at the end"},
    {Property::DriftRepaired, "drift repaired",
     "a record edited behind velto's back is set again within the hour"},
    {Property::MessagesRareAndClosed, "messages rare and closed",
     "one message a kind and name an hour (a recovered, never quieted, closes one failing of a "
     "type: "
     "never two without a failing between), no name twice in one message, and every failing "
     "told is followed by its recovered"},
    {Property::RobotsSignedRight, "robots signed right",
     "every robot message is signed as the robot checks it, and in time"},
};

// "names settle: " + detail: the violation as the report shows it.
std::string Broke(Property property, const std::string& detail);

}  // namespace velto::sim
