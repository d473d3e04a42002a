#include "velto/run/outcome.h"

#include <algorithm>

#include "velto/base/probe.h"

namespace velto {
namespace {

constexpr auto kFirstHold = std::chrono::minutes(60);
constexpr auto kLongestHold = std::chrono::hours(6);
// "Too frequent, retry in a minute" is no ban.
constexpr auto kFirstThrottle = std::chrono::minutes(1);
constexpr auto kLongestThrottle = std::chrono::minutes(30);

// Records a refusal on `h`, the account's or `domain`'s as the error's reach says, and returns
// the hold's line; nothing when the hold was already on (a run in flight when it began must not
// count the same refusal again).
TimedLine startHold(Hold& h, const Error& e, SteadyTime now, const std::string& domain) {
  if (Holding(h, now)) return {};
  bool repeat = h.length.count() > 0;
  std::chrono::minutes first = e.throttle ? kFirstThrottle : kFirstHold;
  std::chrono::minutes longest = e.throttle ? kLongestThrottle : kLongestHold;
  h.length =
      repeat ? std::max(first, std::min<std::chrono::minutes>(h.length * 2, longest)) : first;
  VELTO_PROBE(e.reach == Reach::Account ? "hold.account" : "hold.domain");
  if (e.throttle) VELTO_PROBE("hold.throttle");
  if (repeat) VELTO_PROBE("hold.doubled");
  h.code = e.code;
  h.active = true;
  h.until = now + h.length;
  bool account = e.reach == Reach::Account;
  return {"the provider refused " + (account ? std::string("the account") : domain) + " (" +
              Why(e) + "): no calls for " + (account ? "any name" : "its names") + " for " +
              std::to_string(h.length.count()) + " minutes, until ",
          h.until};
}

// When a name that now holds the address is next listed: an hour after a re-listing, and the
// first time somewhere in the hour by its position, so that names do not all come at once.
SteadyTime nextRecheck(SteadyTime now, size_t i, size_t count, bool afterRecheck) {
  auto period = std::chrono::duration_cast<SteadyTime::duration>(kRecheckPeriod);
  return now +
         (afterRecheck ? period : period * static_cast<long>(i + 1) / static_cast<long>(count));
}

// Notes a change sent; when the name's value has gone back to the one before it three times
// in kFlapWindow, or six in kSlowFlapWindow, the value it alternates with and how long to hold
// the name (and the history starts afresh).
std::pair<std::string, std::chrono::minutes> flapsWith(NameState& n, const std::string& value,
                                                       SteadyTime now) {
  auto& changes = n.changes;
  changes.push_back({now, value});
  auto old = std::find_if(changes.begin(), changes.end(),
                          [&](const auto& c) { return now - c.first <= kSlowFlapWindow; });
  changes.erase(changes.begin(), old);
  // Six returns need eight changes: keep a few more, never the six hours' worth.
  if (changes.size() > 16) changes.erase(changes.begin(), changes.end() - 16);
  int recent = 0, all = 0;
  for (size_t i = 2; i < changes.size(); ++i) {
    bool back =
        changes[i].second == changes[i - 2].second && changes[i].second != changes[i - 1].second;
    all += back;
    recent += back && now - changes[i - 2].first <= kFlapWindow;
  }
  std::chrono::minutes hold = recent >= 3 ? kFlapHold
                              : all >= 6  ? std::chrono::minutes(kSlowFlapHold)
                                          : std::chrono::minutes(0);
  if (hold.count() == 0) return {"", hold};
  VELTO_PROBE("flap.engaged");
  std::string other = changes[changes.size() - 2].second;
  changes.clear();
  changes.push_back({now, value});  // still the last change, for the spacing
  return {other, hold};
}

}  // namespace

bool Holding(const Hold& h, SteadyTime now) { return h.active && now + kSlack < h.until; }

Folded FoldOutcome(RunState& state, NameState& n, const DomainConfig& d, Family family,
                   const NameTurn& turn, const HoldOutcome& out, SteadyTime now) {
  Folded f;
  if (out.created) n.created = now;
  if (out.unseen && (!n.made || n.made->id != out.unseen->id)) n.madeAt = now;
  n.made = out.unseen;
  if (!out.error) {
    // The first value set since velto started is no change of the source's: it counts
    // neither for the spacing nor for flapping, so a redial right after it goes out at once.
    bool change = out.changed && !n.held.empty();
    n.held = turn.value;
    n.failures = 0;
    n.due = {};
    n.recheck = nextRecheck(now, turn.index, turn.count, turn.recheck);
    // A success ends no hold: a run in flight when another began it must not lift it; it
    // only makes the next refusal start afresh, as for the account.
    state.account.length = std::chrono::minutes(0);
    if (auto h = state.domains.find(d.Domain); h != state.domains.end())
      h->second.length = std::chrono::minutes(0);
    if (!turn.recheck || out.changed)
      f.line = Substitute(kSucceeded, {turn.value, d.Prefix, d.Domain});
    if (turn.recheck && out.changed) VELTO_PROBE("drift.repaired");
    auto [flapped, hold] =
        change ? flapsWith(n, turn.value, now) : std::pair{std::string(), std::chrono::minutes(0)};
    if (!flapped.empty()) {
      n.flapUntil = now + hold;
      f.flap = {DnsName(d) + (family == Family::V6 ? " (AAAA)" : "") +
                    ": the address alternates between " + flapped + " and " + turn.value +
                    ": bind its source to one WAN with `" +
                    (family == Family::V4 ? "ipv4" : "ipv6") +
                    " = web via IFACE`; no change for it for " + std::to_string(hold.count()) +
                    " minutes, until ",
                n.flapUntil};
    }
  } else {
    f.line = Substitute(kFailed, {turn.value, d.Prefix, d.Domain});
    if (turn.recheck) n.held.clear();  // it holds something else now
    if (out.error->reach == Reach::Account) {
      f.hold = startHold(state.account, *out.error, now, d.Domain);
    } else if (out.error->reach == Reach::Domain) {
      f.hold = startHold(state.domains[d.Domain], *out.error, now, d.Domain);
    } else {
      n.failures++;
      f.failures = n.failures;
      n.due = now + Backoff(n.failures);
      if (out.gaveUp) {  // said once; a day before the name is listed again
        VELTO_PROBE("create.never-listed");
        n.createOff = true;
        n.due = now + kCreatePeriod;
      }
      // A different failure between two refusals: the next refusal starts afresh.
      state.account.length = std::chrono::minutes(0);
      if (auto h = state.domains.find(d.Domain); h != state.domains.end())
        h->second.length = std::chrono::minutes(0);
    }
  }
  return f;
}

}  // namespace velto
