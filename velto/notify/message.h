// What a message is: its contents, the request a receiver is sent for it, whether the
// settings can be used at all, and one delivery's verdict.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/base/clock.h"
#include "velto/base/transport.h"
#include "velto/config/config.h"

namespace velto {

// One message's contents, before it meets a template.
struct NotifyEvent {
  std::string kind;                // updated, failing, recovered, held, or test
  std::vector<std::string> names;  // fully qualified
  std::string address, type, reason;
  // The pieces `reason` joins, one a name: a message past its receiver's limit keeps the
  // first that fit and says how many more there were.
  std::vector<std::string> reasons{};
};

// Why the settings cannot be used (a URL that is not https, or http to a host that is not on
// the LAN; a header without a name or with a control character; a secret for a receiver that
// does not sign; Telegram without its chat), or nothing.
std::optional<std::string> NotifyProblem(const NotifyConfig& notify);

// The host of a URL, which is all that velto ever shows of it.
std::string ReceiverHost(std::string_view url);

// What NotifyRequest fills in a URL or a body, each written "{name}".
inline constexpr std::string_view kPlaceholders[] = {"event",  "names", "address", "type",
                                                     "reason", "host",  "time"};

// The request for `event`: the URL and body with {event}, {names}, {address}, {type},
// {reason}, {host} and {time} filled (percent-encoded in the URL and in a form body,
// JSON-escaped in a body that starts with "{" or "[", raw in any other), POSTed when there is
// a body (notify_body, else the one a known receiver takes), else a GET. Not yet signed.
HttpRequest NotifyRequest(const NotifyConfig& notify, const NotifyEvent& event,
                          const std::string& host, WallTime time);

// This host's name, as gethostname gives it; empty when it cannot.
std::string ThisHostName();

// A heartbeat monitor's GET: `url` is ping or ping_fail.
HttpRequest PingRequest(const std::string& url);

// What a receiver answered: accepted as its service judges (a 2xx status for one velto does
// not know), and a line saying so.
struct Delivery {
  bool accepted = false;
  std::string said;  // "200: ok", the service's verdict, or the HTTP client's error, cleaned
  std::chrono::minutes retryAfter{0};  // the receiver's own pause, when it says one
};
// The exchange and its verdict. A failed exchange is told by the receiver's host, never the
// URL, which holds its token.
Delivery Deliver(const Transport& transport, const HttpRequest& request);

}  // namespace velto
