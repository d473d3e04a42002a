// The seam between the providers and the network: one request, its reply, and the function
// that makes the exchange. No HTTP library behind it here.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velto/base/error.h"
#include "velto/base/settings.h"

namespace velto {

struct HttpRequest {
  std::string url;
  std::optional<std::string> body{};         // a body to POST; none means GET
  size_t maxBody = settings::kApiBodyLimit;  // a longer reply body is an error
  bool ipv4Only = false;
  bool ipv6Only = false;
  // With a body: the Content-Type sent, exactly (empty: a form).
  std::string contentType{};
  std::vector<std::string> headers{};  // further "Name: value" lines
  // The request carries a credential: a redirect may go to the same scheme, host and port
  // only, and any other ends the exchange with an error.
  bool credential = false;
  // When set, a limit shorter than the client's own for this exchange.
  std::chrono::milliseconds timeout{0};
  // The status alone says whether the receiver took it: past maxBody, the body is cut and
  // the exchange stops there, no error.
  bool judgedByStatus = false;
  // Through one interface only, never another route: bound to the device of that name, or
  // else to this local address, and never through a proxy (whose address a source would
  // answer with). Both empty: whichever route there is.
  std::string bindInterface{}, bindAddress{};
};

struct HttpReply {
  std::string body{};  // on an error, what arrived before it
  std::optional<Error> error{};
  long status = 0;     // of the last response
  std::string date{};  // its Date header, when it sent one
  // The binding to the interface or address asked for was refused, so nothing left at all
  // (not a connection that failed once bound).
  bool bindFailed = false;
};

// One exchange, whoever makes it. It never throws: every failure, want of memory included, is the
// reply's error, whose message names the exchange ("Post \"URL\": why") and whose cause is the
// why alone.
using Transport = std::function<HttpReply(const HttpRequest&)>;

}  // namespace velto
