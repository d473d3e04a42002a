/*
 * Judges each address of an interface, picks one to publish and keeps a reason for every verdict.
 * ProbeInterface reads the interface, hands the addresses to ChooseInterfaceAddress, and turns the
 * outcome into an address or an error with the reasons. The choice goes in three passes: judge,
 * pick, then word the result. Nothing is remembered between calls; the record stays steady because
 * the caller passes in the address published last.
 */
#include "velto/sources/interfaces.h"

#include <algorithm>
#include <tuple>

namespace velto {
namespace {

// Why an address cannot be published, or empty when it can.
std::string ineligible(const InterfaceAddress& a, Family family) {
  if (family == Family::V4) {
    // Asked before the general test, so that an address in 100.64/10 gets the advice that fits it.
    if (IsCarrierGradeNat(a.address))
      return "carrier-grade NAT (100.64/10): the public address is the provider's; use ipv4 = web";
    if (!IsPublicAddress(a.address)) return "not public: use ipv4 = web behind NAT";
    return "";
  }
  const auto& b = a.address.bytes;
  if (IsLinkLocal(a.address)) return "link-local";
  // The mask drops the lowest bit, so first bytes 0xfc and 0xfd both match.
  if ((b[0] & 0xFE) == 0xfc) return "unique local (fc00::/7): not reachable from outside";
  if (!IsPublicAddress(a.address)) return "not a global unicast address";
  if (a.dadFailed) return "duplicate address detection failed";
  if (a.tentative) return "tentative: duplicate address detection is not done";
  if (a.temporary) return "temporary (privacy extensions): it is replaced within days";
  // An empty lifetime means forever, so only one that is present and 0 counts as over.
  if (a.deprecated || (a.preferred && *a.preferred == 0))
    return "deprecated: its preferred lifetime is over";
  return "";
}

// Sorts the better address first: permanent, then the longest preferred lifetime, then the
// smallest.
auto rank(const InterfaceAddress& a) {
  uint64_t preferred = a.preferred ? *a.preferred : UINT64_MAX;
  // Tuples compare field by field, and the smaller wins. False sorts before true, so an address
  // without a valid lifetime comes first. The subtraction makes a longer lifetime the smaller
  // number: 3600 s left beats 600 s. The bytes settle ties, so the pick does not hang on the
  // kernel's order.
  return std::make_tuple(a.valid.has_value(), UINT64_MAX - preferred, a.address.bytes);
}

std::string lifetime(const std::optional<uint32_t>& seconds) {
  return seconds ? std::to_string(*seconds) + " s" : "forever";
}

}  // namespace

InterfaceChoice ChooseInterfaceAddress(const std::vector<InterfaceAddress>& addresses,
                                       Family family, const std::string& sticky) {
  InterfaceChoice choice;
  for (const InterfaceAddress& a : addresses) {
    if (IsIpv4(a.address) != (family == Family::V4)) continue;
    AddressVerdict v{a};
    v.why = ineligible(a, family);
    v.eligible = v.why.empty();
    choice.verdicts.push_back(v);
  }
  // Points into choice.verdicts, so nothing may be added to that vector from here on.
  AddressVerdict* best = nullptr;
  for (AddressVerdict& v : choice.verdicts) {
    if (!v.eligible) continue;
    // Sticky in both families: a re-added IPv4 address goes to the end of the kernel's list,
    // and "the first" would flip the record.
    if (!sticky.empty() && CanonicalAddress(v.address.address) == sticky) {
      // Ends the search even if an earlier address was already the best so far.
      best = &v;
      break;
    }
    if (family == Family::V4) {  // else the first public one: IPv4 addresses have no lifetimes
      if (!best) best = &v;
      continue;
    }
    if (!best || rank(v.address) < rank(best->address)) best = &v;
  }
  for (AddressVerdict& v : choice.verdicts) {
    if (!v.eligible) continue;
    // An eligible verdict exists here, so the pass above has set best and it can be dereferenced
    // below.
    v.chosen = &v == best;
    if (v.chosen)
      v.why = !sticky.empty() && CanonicalAddress(v.address.address) == sticky
                  ? "chosen: published last, and still eligible"
                  : "chosen";
    else
      v.why = "eligible, but " + CanonicalAddress(best->address.address) + " is preferred";
  }
  if (best) choice.address = CanonicalAddress(best->address.address);
  return choice;
}

// A tentative or deprecated address passes, although ineligible turns it down for now: its state
// can still change.
bool MayBeChosen(const InterfaceAddress& a) {
  return IsPublicAddress(a.address) && (IsIpv4(a.address) || !a.temporary);
}

AddressReply ProbeInterface(const InterfaceReader& read, const std::string& name, Family family,
                            const std::string& sticky) {
  InterfaceReading reading = read(name);
  if (reading.error) return {{}, reading.error};
  InterfaceChoice choice = ChooseInterfaceAddress(reading.addresses, family, sticky);
  AddressReply reply;
  if (!choice.address.empty()) {
    reply.address = choice.address;
    return reply;
  }
  // Nothing was chosen, so each reason listed here is one for refusal.
  for (const AddressVerdict& v : choice.verdicts)
    reply.passedOver.push_back(name + " " + CanonicalAddress(v.address.address) + ": " + v.why);
  reply.error = Error{"no " + std::string(family == Family::V4 ? "IPv4" : "IPv6") + " address of " +
                      name + " is worth publishing"};
  // No verdicts means that the interface holds no address of this family at all, rather than only
  // unsuitable ones.
  if (choice.verdicts.empty())
    reply.error->message =
        name + " has no " + std::string(family == Family::V4 ? "IPv4" : "IPv6") + " address";
  return reply;
}

std::string DescribeInterfaceAddress(const InterfaceAddress& a) {
  std::string text = CanonicalAddress(a.address) + "/" + std::to_string(a.prefixLength);
  for (auto [set, flag] : {std::pair{a.temporary, "temporary"},
                           {a.deprecated, "deprecated"},
                           {a.tentative, "tentative"},
                           {a.dadFailed, "dadfailed"}})
    if (set) text.append(" ").append(flag);
  if (!IsIpv4(a.address))
    text += ", preferred " + lifetime(a.preferred) + ", valid " + lifetime(a.valid);
  return text;
}

}  // namespace velto
