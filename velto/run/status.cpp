/*
 * Turns the state that runs share into Prometheus text and writes it to a file when that is worth
 * a write. Rendering first gathers samples metric by metric, then prints them twice: once in full,
 * and once with the values of time-only metrics left out. The writer compares that second text
 * with the one from its last successful write to tell a real change from mere passing of time. It
 * takes the file's lock first and the state's lock inside it, so a caller must hold neither.
 */
#include "velto/run/status.h"

#include <algorithm>

#include "velto/base/settings.h"
#include "velto/run/outcome.h"

namespace velto {
namespace {

// A label's value as the text format takes it: backslash, double quote and line feed escaped.
std::string labelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The backslash goes in front and the character itself follows below, so a"b comes out as
    // a\"b. A raw line feed would end the sample's line early, hence its own branch.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

long long unixSeconds(WallTime t) {
  return t == WallTime{}
             ? 0
             : std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// One metric's HELP and TYPE lines, then its samples; `timely` ones move with time only.
struct Metric {
  const char* name;
  const char* type;
  const char* help;
  bool timely;
  std::vector<std::pair<std::string, long long>> samples{};  // labels, value
};

}  // namespace

StatusText RenderStatus(const Config& config, const RunState& state, WallTime started,
                        SteadyTime now, WallTime wall) {
  Metric start{"velto_start_time_seconds", "gauge", "When velto started, in Unix seconds.", false};
  Metric info{"velto_build_info", "gauge", "velto's version; the value is always 1.", false};
  Metric runs{"velto_runs_total", "counter", "Update runs since velto started.", true};
  Metric success{"velto_record_last_success_seconds", "gauge",
                 "When a run last found the record holding the address, in Unix seconds (0: not "
                 "since velto started).",
                 true};
  // Not timely, unlike the last success: a record that was just set makes the file due at once,
  // while a recheck that merely confirms it can wait.
  Metric change{"velto_record_last_change_seconds", "gauge",
                "When velto last set the record, in Unix seconds (0: not since velto started).",
                false};
  Metric address{"velto_record_address", "gauge",
                 "The address the record holds, as its label, while the name does not fail; the "
                 "value is always 1.",
                 false};
  Metric failures{"velto_record_failures", "gauge", "Failed tries in a row.", false};
  Metric held{"velto_record_held", "gauge",
              "1 while a hold keeps velto from calling for the name (a refusal of its domain or "
              "of the account, or an address that flaps), else 0.",
              false};
  Metric until{"velto_record_held_until_seconds", "gauge",
               "When the hold on the name ends, in Unix seconds (0: none).", false};
  Metric answer{"velto_source_last_answer_seconds", "gauge",
                "When the source last gave an address, in Unix seconds (0: not since velto "
                "started).",
                true};
  start.samples.push_back({"", unixSeconds(started)});
  info.samples.push_back({"version=\"" + labelValue(settings::kVersion) + "\"", 1});
  runs.samples.push_back({"", static_cast<long long>(state.runs)});
  // Holds end on the steady clock, which has no calendar meaning, so the time left is added to the
  // wall clock: a hold ending 90 s after `now` gives `wall` plus 90 s. Both readings must
  // therefore come from about the same moment.
  auto wallAt = [&](SteadyTime t) {
    return wall + std::chrono::duration_cast<WallTime::duration>(t - now);
  };
  for (Family family : {Family::V4, Family::V6}) {
    const FamilyState& fs = family == Family::V4 ? state.a : state.aaaa;
    const std::string type = family == Family::V4 ? "A" : "AAAA";
    for (size_t i = 0; i < config.DomainList.size(); ++i) {
      const DomainConfig& d = config.DomainList[i];
      if (!d.Has(type)) continue;
      NameState none;
      // The state may have fewer entries than the config has names; such a name is shown with the
      // defaults, zeros and no address.
      const NameState& n = i < fs.names.size() ? fs.names[i] : none;
      std::string labels = "section=\"" + labelValue(d.Section) + "\",name=\"" +
                           labelValue(DnsName(d)) + "\",type=\"" + type + "\"";
      success.samples.push_back({labels, unixSeconds(n.lastSuccess)});
      change.samples.push_back({labels, unixSeconds(n.lastChange)});
      if (n.failures == 0 && !n.held.empty() && !n.taken)
        address.samples.push_back({labels + ",address=\"" + labelValue(n.held) + "\"", 1});
      failures.samples.push_back({labels, static_cast<long long>(n.failures)});
      // The latest end among the flap, account and domain holds wins, since the name stays held
      // until all of them are over. The epoch means no hold.
      SteadyTime end{};
      // A flap hold with no more than kSlack left already counts as over.
      if (now + kSlack < n.flapUntil) end = n.flapUntil;
      if (Holding(state.account, now)) end = std::max(end, state.account.until);
      if (auto h = state.domains.find(d.Domain);
          h != state.domains.end() && Holding(h->second, now))
        end = std::max(end, h->second.until);
      held.samples.push_back({labels, end == SteadyTime{} ? 0 : 1});
      until.samples.push_back({labels, end == SteadyTime{} ? 0 : unixSeconds(wallAt(end))});
    }
    for (const auto& [name, source] : fs.sources)
      answer.samples.push_back({"source=\"" + labelValue(name) + "\",family=\"" +
                                    (family == Family::V4 ? "ipv4" : "ipv6") + "\"",
                                unixSeconds(source.lastAnswer)});
  }
  StatusText out;
  // Samples were gathered name by name but are printed metric by metric, because the format wants
  // all lines of one metric together.
  for (const Metric* m :
       {&start, &info, &runs, &success, &change, &address, &failures, &held, &until, &answer}) {
    std::string head = std::string("# HELP ") + m->name + " " + m->help + "\n# TYPE " + m->name +
                       " " + m->type + "\n";
    out.text += head;
    out.substance += head;
    for (const auto& [labels, value] : m->samples) {
      std::string line = std::string(m->name) + (labels.empty() ? "" : "{" + labels + "}") + " " +
                         std::to_string(value) + "\n";
      out.text += line;
      // A timely sample keeps its name and labels here, so velto_runs_total 7 becomes
      // velto_runs_total{}. A count of 8 then changes nothing, but a newly added source still
      // does.
      out.substance += m->timely ? std::string(m->name) + "{" + labels + "}\n" : line;
    }
  }
  return out;
}

std::string WriteStatus(StatusFile& file, const Config& config, RunState& state,
                        const Clocks& clocks) {
  // One writer at a time, rendering and writing together, so that of two runs that end
  // together the file keeps the later state.
  std::lock_guard<std::mutex> hold(file.lock);
  StatusText status;
  WallTime wall = clocks.wall();
  {
    // Held for the rendering only; the write below runs without it, so a slow disk does not keep
    // other runs from the state.
    std::lock_guard<std::mutex> holdState(state.lock);
    status = RenderStatus(config, state, file.started, clocks.now(), wall);
  }
  bool moved = status.substance != file.substance;
  // With the substance unchanged, a file written at 12:00:00 is left alone at 12:00:30 and written
  // again from 12:01:00.
  if (!moved && file.written != WallTime{} && wall < file.written + kStatusTimesEvery) return "";
  std::optional<std::string> problem = file.write(file.path, status.text);
  if (problem) {
    // A failure leaves `substance` and `written` as they were, so the next run still compares with
    // what was last written. Only the first failure in a row returns a line; a success ends the
    // spell.
    bool first = !file.failing;
    file.failing = true;
    return first ? "the status file is not written: " + *problem : "";
  }
  file.failing = false;
  file.substance = std::move(status.substance);
  file.written = wall;
  return "";
}

}  // namespace velto
