// An address source as the run sees it: how one is configured, what it answers, and the seam
// that asks it. No source stands behind this header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velto/base/address.h"
#include "velto/base/error.h"

namespace velto {

// Where a family's address comes from: `ipv4` or `ipv6`, in [common] or a domain section.
struct AddressSource {
  enum class Kind { Web, Interface, File, Invalid };
  Kind kind = Kind::Web;  // absent, empty or "web": the HTTPS sources
  // Interface ("interface NAME"): the interface whose address is read. Web ("web via NAME"):
  // the only interface the web sources are asked through; empty: whichever route there is.
  std::string interface {};
  std::string path{};  // File ("file PATH"): the file that holds the address
  // Web ("web URL…", "web via NAME URL…"): the user's own sources, asked in this order;
  // empty: the built-in ones.
  std::vector<std::string> urls{};
  std::string text{};     // Invalid: what the file says, for the reason
  std::string problem{};  // Invalid: why, when the form was right but a part of it is not
};

// A source as the file would say it, "web", "web via NAME", "interface NAME" or "file PATH":
// two sections whose sources read the same are asked once.
inline std::string SourceName(const AddressSource& source) {
  switch (source.kind) {
    case AddressSource::Kind::Interface:
      return "interface " + source.interface;
    case AddressSource::Kind::File:
      return "file " + source.path;
    case AddressSource::Kind::Invalid:
      return source.text;
    case AddressSource::Kind::Web:
      break;
  }
  std::string name = source.interface.empty() ? "web" : "web via " + source.interface;
  for (const std::string& url : source.urls) name += " " + url;
  return name;
}

// The web sources a source asks: its own, else `builtIn`.
inline const std::vector<std::string>& UrlsOf(const AddressSource& source,
                                              const std::vector<std::string>& builtIn) {
  return source.urls.empty() ? builtIn : source.urls;
}

// A web source of another operator that answered another public address than the first.
struct Disagreement {
  std::string address, from;  // the first answer and its source's host
  std::string other, otherFrom;
};

struct AddressReply {
  std::string address;  // canonical text form; empty on error
  std::optional<Error> error;
  std::vector<std::string> passedOver{};  // "which source, and why", for the verbose log
  std::string from{};                     // the web source that answered
  // A new answer that another operator's source contradicted: nothing may be written.
  std::optional<Disagreement> disputed{};
};

// Asks one configured source for this host's public address of a family. `publishedLast` is
// the address published last from it: a source that finds two eligible ones keeps that one.
using SourceProbe = std::function<AddressReply(const AddressSource& source, Family family,
                                               const std::string& publishedLast)>;

// The same for a host that has one answer a family, whatever the source: what a test or a
// benchmark hands the run.
using Probe = std::function<AddressReply(Family)>;

}  // namespace velto
