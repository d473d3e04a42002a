/*
 * Finds the address this host is seen from by asking echo URLs over HTTP. Both probes make their
 * exchange through one helper, which turns a reply into an address or an error. The fuller probe
 * walks the sources in the order EchoSources gives, takes the first public IPv4 answer, and
 * reports successes and failures back, which shapes the order of the next probe. Those demotions
 * are the only state kept between probes, and a mutex guards them.
 */
#include "velto/probe.h"

#include <algorithm>

#include "quire/text.h"
#include "velto/address.h"

namespace velto {

namespace {

// One GET and what it holds: the parsed address, or why there is none.
struct Answer {
  std::optional<IpAddress> address;
  std::optional<Error> error;
};

Answer ask(const Transport& transport, const std::string& url, std::chrono::milliseconds limit) {
  // Over IPv4 only: a dual-stack source would otherwise answer with the IPv6 address, which
  // no A record can hold.
  HttpRequest request{url, std::nullopt, settings::kEchoBodyLimit, true};
  request.timeout = limit;
  HttpReply reply = transport(request);
  if (reply.error) return {std::nullopt, reply.error};
  std::optional<IpAddress> address = ParseIp(quire::TrimSpace(reply.body));
  if (!address) return {std::nullopt, Error{"ip not found"}};
  return {address, std::nullopt};
}

}  // namespace

// Takes whatever address parses, private or IPv6 included; ProbePublicIpv4 is the stricter one.
AddressReply GetPublicNetworkIp(const Transport& transport, const std::string& echoUrl) {
  Answer a = ask(transport, echoUrl, {});
  if (a.error) return {{}, a.error};
  return {CanonicalAddress(*a.address), std::nullopt};
}

EchoSources::EchoSources(std::vector<std::string> urls) : urls(std::move(urls)) {}

// Demotion moves a source back but never drops it: with A, B, C and A demoted the order is B, C,
// A, and if all are demoted the configured order returns. An entry stops counting once `now`
// reaches its time, though it stays in the map.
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

AddressReply ProbePublicIpv4(const Transport& transport, EchoSources& sources, const Clocks& clocks,
                             const ProbeLimits& limits) {
  AddressReply result;
  SteadyTime deadline = clocks.now() + limits.whole;
  for (const std::string& url : sources.Order(clocks.now())) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clocks.now());
    // The cast drops fractions, so less than 1 ms left counts as spent. Sources not reached are
    // not demoted.
    if (left.count() <= 0) {
      result.passedOver.push_back(url + ": not asked, the probe's " +
                                  std::to_string(limits.whole.count() / 1000) + " s were spent");
      break;
    }
    Answer a = ask(transport, url, std::min(left, settings::kExchangeTimeout));
    std::string why;
    if (a.error) {
      why = a.error->message;
    } else if (!IsIpv4(*a.address)) {
      why = "answered an IPv6 address, " + CanonicalAddress(*a.address);
    } else if (!IsPublicAddress(*a.address)) {
      why = "answered " + CanonicalAddress(*a.address) + ", which is not a public address";
    } else {
      sources.Answered(url);
      result.address = CanonicalAddress(*a.address);
      return result;
    }
    // A parsed but unusable address demotes its source just as a failed exchange does; the period
    // runs from the end of the exchange.
    sources.Failed(url, clocks.now() + limits.demotion);
    result.passedOver.push_back(url + ": " + why);
  }
  result.error = Error{"ip not found"};
  return result;
}

}  // namespace velto
