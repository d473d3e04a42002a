/*
 * Asks web sources in turn which public address this host is seen from, and can have another
 * operator check the answer. A probe takes its order from the shared EchoSources, questions each
 * source through ask, and reports the outcome back, so later probes leave lately failed sources
 * for last. When a Binding names an interface, ask goes through bound, which ties the connection
 * to it. ConfirmAddress takes a finished probe's result and runs the same probe over the other
 * operators' sources.
 */
#include "velto/sources/probe.h"

#include <algorithm>

#include "quire/text.h"
#include "velto/base/address.h"
#include "velto/base/probe.h"
#include "velto/base/url.h"

namespace velto {

namespace {

// One GET and what it holds: the parsed address, or why there is none.
struct Answer {
  // Set exactly when `error` is empty, so a caller may dereference it once it has ruled out an
  // error.
  std::optional<IpAddress> address;
  std::optional<Error> error;
};

HttpReply bound(const Transport& transport, HttpRequest& request, Family family,
                const Binding& via) {
  // No address of the family on it: nothing could leave by it, and waiting out the time limit
  // would only delay the other family's names.
  std::string address = via.address ? via.address(family) : "";
  if (address.empty()) {
    HttpReply reply;
    reply.error = Error{via.interface + " has no " + (family == Family::V4 ? "IPv4" : "IPv6") +
                        " address to ask through"};
    return reply;
  }
#ifdef __linux__
  request.bindInterface = via.interface;
  HttpReply reply = transport(request);
  // Bound to the device it failed, or the source answered: either way, nothing by another way.
  if (!reply.error || !reply.bindFailed) return reply;
  // Cleared so that the second try binds by address alone; left set, it would meet the same
  // refusal again.
  request.bindInterface.clear();
  // A missing routesThrough counts as a no: without proof of the way out, the answer could be
  // another WAN's address.
  if (!via.routesThrough || !via.routesThrough(address)) {
    reply.error->message += "; bound to " + address + " alone it would leave by another route";
    reply.error->cause = reply.error->message;
    return reply;
  }
#endif
  VELTO_PROBE("via.address-bind");
  // The same string that routesThrough judged; reading the interface again here could bind an
  // address whose route was not checked.
  request.bindAddress = address;
  return transport(request);
}

Answer ask(const Transport& transport, const std::string& url, std::chrono::milliseconds limit,
           Family family = Family::V4, const Binding& via = {}) {
  // Over the family asked about only: a dual-stack source answers with the address of the
  // connection it got.
  HttpRequest request{url, std::nullopt, settings::kEchoBodyLimit, family == Family::V4};
  request.ipv6Only = family == Family::V6;
  request.timeout = limit;
  HttpReply reply =
      via.interface.empty() ? transport(request) : bound(transport, request, family, via);
  if (reply.error) return {std::nullopt, reply.error};
  std::optional<IpAddress> address = ParseIp(quire::TrimSpace(reply.body));
  if (!address) return {std::nullopt, Error{"ip not found"}};
  return {address, std::nullopt};
}

}  // namespace

AddressReply GetPublicNetworkIp(const Transport& transport, const std::string& echoUrl) {
  Answer a = ask(transport, echoUrl, {});
  if (a.error) return {{}, a.error};
  return {CanonicalAddress(*a.address), std::nullopt};
}

EchoSources::EchoSources(std::vector<std::string> urls) : urls(std::move(urls)) {}

// Both passes use one `now` under one lock, so each listed source lands in exactly one of them.
// With a, b, c and b demoted until 10, the order at 9 is a, c, b; at 10 it is a, b, c again, since
// the end itself no longer counts.
std::vector<std::string> EchoSources::Order(SteadyTime now) const {
  std::lock_guard<std::mutex> hold(lock);
  auto demoted = [&](const std::string& url) {
    auto it = demotedUntil.find(url);
    return it != demotedUntil.end() && now < it->second;
  };
  std::vector<std::string> order;
  for (const auto& u : urls)
    if (!demoted(u)) order.push_back(u);
  for (const auto& u : urls)
    if (demoted(u)) order.push_back(u);
  return order;
}

void EchoSources::Failed(const std::string& url, SteadyTime until) {
  std::lock_guard<std::mutex> hold(lock);
  demotedUntil[url] = until;
}

void EchoSources::Answered(const std::string& url) {
  std::lock_guard<std::mutex> hold(lock);
  demotedUntil.erase(url);
}

std::vector<std::string> DefaultEchoUrls() {
  return {std::begin(settings::kEchoUrls), std::end(settings::kEchoUrls)};
}

AddressReply ProbePublicAddress(const Transport& transport, EchoSources& sources, Family family,
                                const Clocks& clocks, const ProbeLimits& limits,
                                const Binding& via) {
  AddressReply result;
  SteadyTime deadline = clocks.now() + limits.whole;
  // The order is a copy taken once, so demoting a source inside the loop does not disturb the
  // walk.
  for (const std::string& url : sources.Order(clocks.now())) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clocks.now());
    if (left.count() <= 0) {
      VELTO_PROBE("source.out-of-time");
      // A source that was not asked is noted but not demoted: running out of time says nothing
      // against it.
      result.passedOver.push_back(url + ": not asked, the probe's " +
                                  std::to_string(limits.whole.count() / 1000) + " s were spent");
      break;
    }
    // The time left caps each request's timeout, so a late source cannot claim a full exchange:
    // with 1500 ms left it gets at most 1500 ms.
    Answer a = ask(transport, url, std::min(left, settings::kExchangeTimeout), family, via);
    std::string why;
    if (a.error) {
      VELTO_PROBE("source.failed");
      why = a.error->message;
    } else if (std::string problem = PublishProblem(*a.address, family); !problem.empty()) {
      VELTO_PROBE("source.unusable");
      why = "answered " + problem;
    } else {
      sources.Answered(url);
      result.address = CanonicalAddress(*a.address);
      result.from = url;
      return result;
    }
    sources.Failed(url, clocks.now() + limits.demotion);
    result.passedOver.push_back(url + ": " + why);
  }
  result.error = Error{"ip not found"};
  return result;
}

AddressReply ConfirmAddress(const Transport& transport, const EchoSources& sources, Family family,
                            const Clocks& clocks, AddressReply first, const ProbeLimits& limits,
                            const Binding& via) {
  std::optional<UrlParts> answered = SplitUrl(first.from);
  if (first.error || !answered) return first;
  // Compared by registrable domain, so two hosts under one domain count as one operator and cannot
  // confirm each other.
  std::string operatorOf = RegistrableDomain(answered->host);
  std::vector<std::string> others;
  for (const std::string& url : sources.Order(clocks.now()))
    if (std::optional<UrlParts> p = SplitUrl(url); p && RegistrableDomain(p->host) != operatorOf)
      others.push_back(url);
  if (others.empty()) return first;  // one operator's word is all there is
  // Their own list: a second source that fails is no reason to demote it for the first asks.
  EchoSources second(others);
  // `second` starts with no demotions and so keeps the order of `others`, where lately failed
  // sources already come last. The check also starts a deadline of its own.
  AddressReply check = ProbePublicAddress(transport, second, family, clocks, limits, via);
  if (check.error) {
    VELTO_PROBE("source.unconfirmed");
    first.passedOver.push_back(first.address + " from " + answered->host +
                               " is unconfirmed: no source of another operator answered");
    return first;
  }
  // Both sides went through CanonicalAddress, so comparing the strings compares the addresses.
  if (check.address != first.address) {
    VELTO_PROBE("source.disputed");
    // The first address stays in the result and the dispute is only recorded beside it. check.from
    // can be split without a test because `others` holds only URLs that SplitUrl accepted.
    first.disputed =
        Disagreement{first.address, answered->host, check.address, SplitUrl(check.from)->host};
  }
  return first;
}

AddressReply ProbePublicIpv4(const Transport& transport, EchoSources& sources, const Clocks& clocks,
                             const ProbeLimits& limits) {
  return ProbePublicAddress(transport, sources, Family::V4, clocks, limits);
}

std::vector<std::string> DefaultEcho6Urls() {
  return {std::begin(settings::kEcho6Urls), std::end(settings::kEcho6Urls)};
}

}  // namespace velto
