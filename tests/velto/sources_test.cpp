/*
 * Drives the address probes and the planning functions around them with fakes, so that web,
 * interface and file sources can be checked without network or hardware. Web tests hand MakeProbe
 * a transport lambda that records each request and makes up its reply, an interface reader and two
 * source lists, then compare both the answer and the exact record of what was asked. Several of
 * them call one probe repeatedly, because the demotions it remembers between calls are what they
 * test; the order of their steps therefore matters. File tests pass a reader and virtual clocks to
 * ProbeFile, and the last test goes from configuration text to what the host must watch and
 * permit.
 */
#include "velto/run/sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "quire/quire.h"
#include "tests/velto/virtual_time.h"
#include "velto/base/url.h"
#include "velto/sources/host_addresses.h"

namespace velto {
namespace {

// Cases name their source in configuration syntax, such as "web via ppp0", so every one of them
// also goes through ParseAddressSource.
AddressSource parsed(std::string_view text) { return ParseAddressSource(text); }

// Every interface holds 192.0.2.1: the address a bind falls back to.
InterfaceReading everyInterfaceHolds192021(const std::string&) {
  // The name is ignored and no error is set, so a probe using this reader cannot fail for want of
  // an IPv4 address; whatever fails then comes from the transport.
  InterfaceAddress own;
  own.address = *ParseIp("192.0.2.1");
  return InterfaceReading{{own}, std::nullopt};
}

// Web sources through one interface: which binds were tried, and never the default route.
TEST(WebVia, AsksThroughTheInterfaceOnlyAndNeverFallsBackToTheDefaultRoute) {
  struct Case {
    const char* name;
    bool deviceBinds;                // SO_BINDTODEVICE works for this process
    bool echoAnswers;                // the source answers through the interface
    bool routesThrough;              // the kernel's route from its address leaves by it
    std::string address;             // the interface's own address; empty: none
    std::string answer;              // empty: no address
    std::vector<std::string> binds;  // as asked, "if NAME" or "host ADDR"
  } cases[] = {
#ifdef __linux__
      {"bound to the device", true, true, false, "203.0.113.9", "203.0.113.9", {"if ppp0"}},
      // The fault: a second try bound to the address alone left by the default WAN.
      {"bound to the device, the source behind it down: no second try",
       true,
       false,
       true,
       "203.0.113.9",
       "",
       {"if ppp0"}},
      {"the device refused, and its address routes out through it: bound to the address",
       false,
       true,
       true,
       "203.0.113.9",
       "203.0.113.9",
       {"if ppp0", "host 203.0.113.9"}},
      {"the device refused, and its address routes by another WAN: nothing",
       false,
       true,
       false,
       "203.0.113.9",
       "",
       {"if ppp0"}},
#else
      {"bound to its address",
       false,
       true,
       false,
       "203.0.113.9",
       "203.0.113.9",
       {"host 203.0.113.9"}},
#endif
      {"no address of the family on it: nothing asked, at once", true, true, true, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> binds;
    // Plays both the kernel and the echo service. The interface is looked at before the address,
    // so a request that carries both counts as a device bind.
    Transport transport = [&](const HttpRequest& r) {
      HttpReply reply;
      if (!r.bindInterface.empty()) {
        binds.push_back("if " + r.bindInterface);
        if (!c.deviceBinds) {
          reply.error = Error{"Couldn't bind to interface '" + r.bindInterface + "'"};
          // This flag tells a refused bind from a source that is down. Only the refusal may lead
          // to a second try by address; the timeout below leaves it unset, and the probe must then
          // give up with one entry in binds.
          reply.bindFailed = true;
        } else if (c.echoAnswers) {
          reply.body = c.address;
        } else {
          reply.error = Error{"Connection timed out"};
        }
      } else if (!r.bindAddress.empty()) {
        binds.push_back("host " + r.bindAddress);
        // Echoes the bound address without looking at echoAnswers, so the expected answer of a
        // fallback case is the interface's own address.
        reply.body = r.bindAddress;
      } else {
        // Records the failure and carries on, since a fatal assertion cannot be used in a lambda
        // that returns a value. The reply is an address no case expects, so the comparison of
        // answers fails as well.
        ADD_FAILURE() << "asked through the default route";
        reply.body = "198.51.100.1";
      }
      return reply;
    };
    InterfaceReader read = [&](const std::string& name) {
      EXPECT_EQ(name, "ppp0");
      InterfaceReading reading;
      // An empty address gives a reading with neither addresses nor an error: the interface exists
      // but holds nothing. The probe itself has to turn that into an error, before any request is
      // made.
      if (!c.address.empty()) {
        InterfaceAddress own;
        own.address = *ParseIp(c.address);
        reading.addresses.push_back(own);
      }
      return reading;
    };
    // One source for each family leaves no other operator to confirm an answer, so binds holds the
    // attempts at a single source and nothing else.
    EchoSources four({"https://echo.test/"}), six({"https://echo6.test/"});
    SourceTools tools{transport, &four, &six, read, {}};
    // The route must be looked up from the interface's own address and for the interface named in
    // the source; any other pair would say nothing about where a request bound to that address
    // leaves.
    tools.routesThrough = [&](const std::string& source, const std::string& interface) {
      EXPECT_EQ(source, c.address);
      EXPECT_EQ(interface, "ppp0");
      return c.routesThrough;
    };
    SourceProbe probe = MakeProbe(tools);
    AddressReply r = probe(parsed("web via ppp0"), Family::V4, "");
    EXPECT_EQ(r.address, c.answer);
    // An address and an error exclude each other: an empty expected answer requires an error, and
    // any other forbids one.
    EXPECT_EQ(r.error.has_value(), c.answer.empty());
    EXPECT_EQ(binds, c.binds);
  }
}

// A WAN that is down demotes the web sources for its own names only.
TEST(WebVia, AnInterfaceWithoutTheFamilysAddressIsSaidAtOnceAndAsksNothing) {
  std::vector<std::string> asked;
  Transport transport = [&](const HttpRequest& r) {
    asked.push_back(r.bindInterface + " " + r.url);
    HttpReply reply;
    // Answers in the family the request was restricted to, so the one case that may ask gets an
    // address it can accept.
    reply.body = r.ipv6Only ? "2001:db8::7" : "203.0.113.7";
    return reply;
  };
  InterfaceReader read = [](const std::string& name) {
    InterfaceReading reading;
    auto add = [&reading](const char* text) {
      InterfaceAddress a;
      a.address = *ParseIp(text);
      reading.addresses.push_back(a);
    };
    // v6only has addresses, though none of IPv4, while any other name gives a read error. The two
    // must stay distinct in the message: the first is worded by family, the second is the reader's
    // own text.
    if (name == "v6only") {
      add("fe80::1");
      add("2001:db8::7");
    } else {
      reading.error = Error{"no interface named " + name};
    }
    return reading;
  };
  EchoSources four({"https://a.test/"}), six({"https://a6.test/"});
  VirtualTime time;
  SourceProbe probe = MakeProbe({transport, &four, &six, read, time.virtualWall()});
  struct {
    const char* source;
    Family family;
    std::string error;  // empty: it asks, and answers
  } cases[] = {
      {"web via v6only", Family::V4, "v6only has no IPv4 address"},
      {"web via gone", Family::V4, "no interface named gone"},
      {"web via gone", Family::V6, "no interface named gone"},
      {"web via v6only", Family::V6, ""},
  };
  for (const auto& c : cases) {
    // The recorder is shared by all cases, so without this the requests of an earlier one would be
    // counted against the next.
    asked.clear();
    AddressReply r = probe(parsed(c.source), c.family, "");
    EXPECT_EQ(r.error ? r.error->message : "", c.error) << c.source;
    // Both sides must agree: a case with an expected error must have asked nothing, and the case
    // without one must have asked something.
    EXPECT_EQ(asked.empty(), !c.error.empty()) << c.source;
  }
}

TEST(WebVia, EachInterfaceKeepsItsOwnOrderOfSources) {
  std::vector<std::string> asked;
  Transport transport = [&](const HttpRequest& r) {
    // The interface name is not set where the bind is made by address, so the address stands in
    // for it. That is why the failing path below is recognised either as "down" or as 192.0.2.1.
    std::string via = r.bindInterface.empty() ? r.bindAddress : r.bindInterface;
    asked.push_back(via + " " + r.url);
    HttpReply reply;
    if (via == "down" || via == "192.0.2.1")
      reply.error = Error{"Network is unreachable"};
    else
      reply.body = "203.0.113.7";
    return reply;
  };
  InterfaceReader read = everyInterfaceHolds192021;
  EchoSources four({"https://a.test/", "https://b.test/"}), six({});
  VirtualTime time;
  SourceProbe probe = MakeProbe({transport, &four, &six, read, time.virtualWall()});
  // Makes both sources fail through "down", leaving whatever the probe remembers of that path in
  // place for the plain "web" call that follows.
  EXPECT_TRUE(probe(parsed("web via down"), Family::V4, "").error);
  asked.clear();
  // The expected answer is passed as the address published last, so no second operator is asked to
  // confirm it and the record holds one request. Its leading space is the empty bind name.
  EXPECT_EQ(probe(parsed("web"), Family::V4, "203.0.113.7").address, "203.0.113.7");
  EXPECT_EQ(asked, std::vector<std::string>{" https://a.test/"});  // not demoted by the other
}

TEST(WebVia, ASourceFailingThroughOneWanStaysFirstForTheOthers) {
  // Only a.test fails, and only through wan1: it is asked last there, first everywhere else.
  std::vector<std::string> asked;
  Transport transport = [&](const HttpRequest& r) {
    asked.push_back(r.bindInterface + " " + r.url);
    HttpReply reply;
    // The failure depends on interface and URL together; the same URL answers through wan2 and
    // through the default route.
    if (r.bindInterface == "wan1" && r.url == "https://a.test/")
      reply.error = Error{"Connection timed out"};
    else
      reply.body = "203.0.113.7";
    return reply;
  };
  InterfaceReader read = everyInterfaceHolds192021;
  EchoSources four({"https://a.test/", "https://b.test/"}), six({});
  VirtualTime time;
  SourceProbe probe = MakeProbe({transport, &four, &six, read, time.virtualWall()});
  // a.test times out and b.test answers, which demotes a.test for wan1. The table below relies on
  // this call having been made on the same probe.
  EXPECT_EQ(probe(parsed("web via wan1"), Family::V4, "").address, "203.0.113.7");
  struct {
    const char* source;
    std::string first;
  } after[] = {{"web via wan1", "wan1 https://b.test/"},
               {"web via wan2", "wan2 https://a.test/"},
               {"web", " https://a.test/"}};
  for (const auto& c : after) {
    asked.clear();
    EXPECT_EQ(probe(parsed(c.source), Family::V4, "").address, "203.0.113.7") << c.source;
    // Stops the test before asked[0] is read from an empty vector. Only the first entry is
    // compared, because a new address may cause further requests to confirm it.
    ASSERT_FALSE(asked.empty()) << c.source;
    EXPECT_EQ(asked[0], c.first) << c.source;
  }
}

TEST(WebSources, TheFilesOwnListIsAskedInItsOrderAndKeepsItsOwnDemotions) {
  std::vector<std::string> asked;
  Transport transport = [&](const HttpRequest& r) {
    asked.push_back(r.bindInterface + " " + r.url);
    HttpReply reply;
    if (r.url == "https://mine.example/a")
      reply.error = Error{"Connection refused"};
    else
      reply.body = "203.0.113.7";
    return reply;
  };
  InterfaceReader read = everyInterfaceHolds192021;
  EchoSources four({"https://built-in.test/"}), six({});
  VirtualTime time;
  SourceProbe probe = MakeProbe({transport, &four, &six, read, time.virtualWall()});
  // These steps run in order on one probe. The first finds a refusing and b answering; the second
  // then asks b alone; the last asks a first again, as a demotion also belongs to one interface.
  // Nothing is published, yet b's answer is not checked further: both URLs share the host
  // mine.example and so count as one operator.
  struct {
    const char* source;
    std::vector<std::string> asked;
  } steps[] = {
      {"web https://mine.example/a https://mine.example/b",
       {" https://mine.example/a", " https://mine.example/b"}},
      // a is demoted in that list only: asked last there, never by the built-in list.
      {"web https://mine.example/a https://mine.example/b", {" https://mine.example/b"}},
      {"web", {" https://built-in.test/"}},
      {"web via wan1 https://mine.example/a https://mine.example/b",
       {"wan1 https://mine.example/a", "wan1 https://mine.example/b"}},
  };
  for (const auto& c : steps) {
    asked.clear();
    EXPECT_EQ(probe(parsed(c.source), Family::V4, "").address, "203.0.113.7") << c.source;
    EXPECT_EQ(asked, c.asked) << c.source;
  }
}

TEST(WebSources, ANewAnswerIsCheckedWithAnotherOperatorsSource) {
  // The first URL answers in every case, and its address is the one expected back. The cases vary
  // what happens next: a published address equal to the answer ends the matter after one request,
  // even where the other source would disagree, and two hosts under ipw.cn are one operator, so
  // the second is not asked.
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::map<std::string, std::string> answers;  // by URL; absent: down
    std::string published;                       // the address published last
    Family family = Family::V4;
    std::vector<std::string> asked;
    std::string disputedBy = "";  // the other source's host, when they disagree
    bool unconfirmed = false;     // no other operator answered
  } cases[] = {
      {"the first run, confirmed",
       {"https://4.ipw.cn/", "https://api.ipify.org/"},
       {{"https://4.ipw.cn/", "203.0.113.7"}, {"https://api.ipify.org/", "203.0.113.7"}},
       "",
       Family::V4,
       {"https://4.ipw.cn/", "https://api.ipify.org/"}},
      {"the same address as published: no second ask",
       {"https://4.ipw.cn/", "https://api.ipify.org/"},
       {{"https://4.ipw.cn/", "203.0.113.7"}, {"https://api.ipify.org/", "198.51.100.9"}},
       "203.0.113.7",
       Family::V4,
       {"https://4.ipw.cn/"}},
      {"a proxy routes the other",
       {"https://4.ipw.cn/", "https://api.ipify.org/"},
       {{"https://4.ipw.cn/", "203.0.113.7"}, {"https://api.ipify.org/", "198.51.100.9"}},
       "203.0.113.1",
       Family::V4,
       {"https://4.ipw.cn/", "https://api.ipify.org/"},
       "api.ipify.org"},
      {"the second down, a third answers",
       {"https://4.ipw.cn/", "https://api.ipify.org/", "https://checkip.amazonaws.com/"},
       {{"https://4.ipw.cn/", "203.0.113.7"}, {"https://checkip.amazonaws.com/", "203.0.113.7"}},
       "",
       Family::V4,
       {"https://4.ipw.cn/", "https://api.ipify.org/", "https://checkip.amazonaws.com/"}},
      {"no other operator answers",
       {"https://4.ipw.cn/", "https://api.ipify.org/"},
       {{"https://4.ipw.cn/", "203.0.113.7"}},
       "",
       Family::V4,
       {"https://4.ipw.cn/", "https://api.ipify.org/"},
       "",
       true},
      {"a private second answer is no answer",
       {"https://4.ipw.cn/", "https://api.ipify.org/"},
       {{"https://4.ipw.cn/", "203.0.113.7"}, {"https://api.ipify.org/", "10.0.0.1"}},
       "",
       Family::V4,
       {"https://4.ipw.cn/", "https://api.ipify.org/"},
       "",
       true},
      {"one operator's two hosts: nothing to ask",
       {"https://a.ipw.cn/", "https://b.ipw.cn/"},
       {{"https://a.ipw.cn/", "203.0.113.7"}, {"https://b.ipw.cn/", "198.51.100.9"}},
       "",
       Family::V4,
       {"https://a.ipw.cn/"}},
      {"a single source",
       {"https://4.ipw.cn/"},
       {{"https://4.ipw.cn/", "203.0.113.7"}},
       "",
       Family::V4,
       {"https://4.ipw.cn/"}},
      {"IPv6 alike",
       {"https://6.ipw.cn/", "https://api6.ipify.org/"},
       {{"https://6.ipw.cn/", "2001:db8::7"}, {"https://api6.ipify.org/", "2001:db8::9"}},
       "",
       Family::V6,
       {"https://6.ipw.cn/", "https://api6.ipify.org/"},
       "api6.ipify.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    Transport transport = [&](const HttpRequest& r) {
      asked.push_back(r.url);
      HttpReply reply;
      // A URL missing from the map is refused, which is how a case marks a source as down.
      if (auto a = c.answers.find(r.url); a != c.answers.end())
        reply.body = a->second;
      else
        reply.error = Error{"Connection refused"};
      return reply;
    };
    // Only the list of the family under test is filled, so an answer drawn from the other family's
    // list would show up at once.
    EchoSources four(c.family == Family::V4 ? c.urls : std::vector<std::string>{}),
        six(c.family == Family::V6 ? c.urls : std::vector<std::string>{});
    VirtualTime time;
    SourceProbe probe =
        MakeProbe({transport, &four, &six, everyInterfaceHolds192021, time.virtualWall()});
    AddressReply r = probe(parsed("web"), c.family, c.published);
    // Disagreement and lack of confirmation are no errors. The first source's address is still
    // returned, and the doubt travels beside it in disputed or passedOver.
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.address, c.answers.at(c.urls[0]));
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(r.disputed.has_value(), !c.disputedBy.empty());
    if (r.disputed) {
      EXPECT_EQ(r.disputed->otherFrom, c.disputedBy);
      // The dispute names the other source's host but carries the address that was returned, not
      // the one the other source gave.
      EXPECT_EQ(r.disputed->address, r.address);
    }
    bool noted = false;
    for (const std::string& n : r.passedOver)
      noted = noted || n.ends_with("is unconfirmed: no source of another operator answered");
    EXPECT_EQ(noted, c.unconfirmed);
  }
}

// This decides which sources may confirm each other. Two labels are kept as a rule, as in ipw.cn,
// and three under a suffix such as co.uk or com.cn; otherwise all hosts under co.uk would pass for
// one operator. Address literals stay whole without their brackets, and a final dot is dropped.
TEST(WebSources, AnOperatorIsItsRegistrableDomain) {
  struct {
    const char* host;
    const char* domain;
  } cases[] = {{"4.ipw.cn", "ipw.cn"},
               {"api6.ipify.org", "ipify.org"},
               {"checkip.amazonaws.com", "amazonaws.com"},
               {"ip.example.com.cn", "example.com.cn"},
               {"www.bbc.co.uk", "bbc.co.uk"},
               {"co.uk", "co.uk"},
               {"localhost", "localhost"},
               {"192.0.2.1", "192.0.2.1"},
               {"[2001:db8::1]", "2001:db8::1"},
               {"ident.me.", "ident.me"}};
  for (const auto& c : cases) EXPECT_EQ(RegistrableDomain(c.host), c.domain) << c.host;
}

TEST(WebSources, TheMainlandAsksAMainlandSourceFirst) {
  const std::vector<std::string> builtIn = {"https://checkip.amazonaws.com/",
                                            "https://api.ipify.org/", "https://4.ipw.cn/"};
  // The ipw.cn source moves from third place to first while the other two keep their order. For
  // the international site the list comes back unchanged.
  EXPECT_EQ(ForSite(builtIn, Site::Mainland),
            (std::vector<std::string>{"https://4.ipw.cn/", "https://checkip.amazonaws.com/",
                                      "https://api.ipify.org/"}));
  EXPECT_EQ(ForSite(builtIn, Site::International), builtIn);
  // The IPv6 list follows the same rule, here with the mainland source in the middle.
  EXPECT_EQ(ForSite({"https://api6.ipify.org/", "https://6.ipw.cn/", "https://v6.ident.me/"},
                    Site::Mainland),
            (std::vector<std::string>{"https://6.ipw.cn/", "https://api6.ipify.org/",
                                      "https://v6.ident.me/"}));
}

// Reads a file source's text as the probe does: the first line that says anything.
TEST(FileSource, TheFirstLineThatSaysAnythingMustBeOnePublicAddress) {
  // A bad first line is final: the probe does not search further down for a better one. Blank
  // lines and comments are skipped, and spaces and a carriage return around the address are
  // trimmed.
  struct Case {
    std::string text;
    Family family;
    std::string address;   // empty: no answer
    std::string why = "";  // part of the reason
  } cases[] = {
      {"203.0.113.7\n", Family::V4, "203.0.113.7"},
      {"# from the PPP hook\n\n  203.0.113.7  \r\n", Family::V4, "203.0.113.7"},
      {"203.0.113.7", Family::V4, "203.0.113.7"},
      {"2001:DB8::7\n", Family::V6, "2001:db8::7"},
      {"203.0.113.7\n198.51.100.1\n", Family::V4, "203.0.113.7"},  // only the first counts
      {"", Family::V4, "", "holds no address"},
      {"# nothing yet\n", Family::V4, "", "holds no address"},
      {"203.0.1", Family::V4, "", "not one address"},  // half written
      {"203.0.113.7 198.51.100.1\n", Family::V4, "", "not one address"},
      {"ip=203.0.113.7\n", Family::V4, "", "not one address"},
      {"192.168.1.2\n", Family::V4, "", "not a public address"},
      {"2001:db8::7\n", Family::V4, "", "an IPv6 address"},
      {"203.0.113.7\n", Family::V6, "", "an IPv4 address"},
      {"fd00::7\n", Family::V6, "", "not a public address"},
      {"\x1b[31m203.0.113.7\n", Family::V4, "", "not one address"},
  };
  VirtualTime time;
  for (const Case& c : cases) {
    // Returns the same text on each read, so a new address passes the check of a second read and
    // the case turns on the parsing alone.
    FileReader read = [&](const std::string&) { return FileReading{c.text, std::nullopt}; };
    AddressReply r = ProbeFile(read, "/run/wan", c.family, "", time.clocks());
    EXPECT_EQ(r.address, c.address) << c.text;
    if (c.address.empty()) {
      // The error is dereferenced next, so a missing one must end the test here.
      ASSERT_TRUE(r.error) << c.text;
      EXPECT_NE(r.error->message.find(c.why), std::string::npos) << r.error->message;
      // The file's text can end up in the message, and its escape character must not, or the text
      // could steer the terminal that shows it.
      EXPECT_EQ(r.error->message.find('\x1b'), std::string::npos);
    }
  }
}

TEST(FileSource, ANewAddressCountsOnlyOnceItReadsTheSameASecondLater) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // each read's, in turn
    std::string published;
    std::string address, why = "";
    size_t reads;
  } cases[] = {
      {"written whole", {"203.0.113.123\n", "203.0.113.123\n"}, "", "203.0.113.123", "", 2},
      {"read while a script writes it in place",
       {"203.0.113.12", "203.0.113.123\n"},
       "",
       "",
       "/run/wan is being written: it held 203.0.113.12, then 203.0.113.123 a second later",
       2},
      {"the address published last: read once",
       {"203.0.113.7\n"},
       "203.0.113.7",
       "203.0.113.7",
       "",
       1},
      {"a line without its line feed, the same twice",
       {"203.0.113.9", "203.0.113.9"},
       "",
       "203.0.113.9",
       "",
       2},
      {"emptied in between", {"203.0.113.9\n", ""}, "", "", "/run/wan holds no address", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t reads = 0;
    FileReader read = [&](const std::string&) {
      // Counts the read and picks its text. An index past the end is held at the last text, so an
      // unexpected third read of two texts gets index 1 and shows up in the count instead of
      // reading out of bounds.
      return FileReading{c.texts[std::min(reads++, c.texts.size() - 1)], std::nullopt};
    };
    // A new clock for each case starts at zero, which lets the elapsed time be compared with
    // exactly 1.0 or 0.0.
    VirtualTime time;
    AddressReply r = ProbeFile(read, "/run/wan", Family::V4, c.published, time.clocks());
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.error ? r.error->message : "", c.why);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(time.Seconds(), c.reads == 2 ? 1.0 : 0.0) << "the second read a second later";
  }
}

#ifdef __linux__
#endif

TEST(Sources, WhatTheHostMustWatchAndAllow) {
  // Watching and permission are separate results: "web via ppp0" needs the route promise though no
  // interface is watched. A file named by two domains is listed once, and an absolute status_file
  // adds the promises for writing while a relative one does not.
  struct Case {
    std::string file;
    std::vector<std::string> interfaces, files;
    std::string promises;
  } cases[] = {
      {"", {}, {}, "stdio rpath inet dns"},
      {"[common]\nipv6 = interface wan\n[domain<a>]\ntype = A AAAA\n",
       {"wan"},
       {},
       "stdio rpath inet dns route"},
      {"[domain<a>]\nipv4 = web via ppp0\n", {}, {}, "stdio rpath inet dns route"},
      {"[common]\nipv4 = file /run/a\n[domain<a>]\n[domain<b>]\nipv4 = interface ppp0\n",
       {"ppp0"},
       {"/run/a"},
       "stdio rpath inet dns route"},
      // A source only for a family no name uses is not watched.
      {"[common]\nipv6 = interface wan\n[domain<a>]\n", {}, {}, "stdio rpath inet dns"},
      {"[domain<a>]\nipv4 = file /run/a\n[domain<b>]\nipv4 = file /run/a\n",
       {},
       {"/run/a"},
       "stdio rpath inet dns"},
      {"[common]\nstatus_file = /var/run/velto/status.prom\n[domain<a>]\n",
       {},
       {},
       "stdio rpath inet dns wpath cpath fattr"},
      {"[common]\nstatus_file = status.prom\n[domain<a>]\n", {}, {}, "stdio rpath inet dns"},
  };
  for (const Case& c : cases) {
    // Supplies the common keys so that cases show only what matters to them. A case that begins
    // with [common] opens that section a second time, and its keys are expected to count as well.
    std::string text = "[common]\nid = 1\ntoken = t\n" + c.file;
    // Puts the domain and prefix lines below each domain header. The offset makes prefixes differ:
    // the shared text is 26 characters and "[domain<a>]" with its line feed 12, so a case starting
    // with that header gets home38. The next search starts at the inserted lines, past the header
    // just handled. Every header needs its line feed; without one, npos + 1 wraps to 0 and the
    // search starts over.
    for (size_t at = 0; (at = text.find("[domain<", at)) != std::string::npos;) {
      at = text.find('\n', at) + 1;
      text.insert(at, "domain = example.org\nprefix = home" + std::to_string(at) + "\n");
    }
    quire::Quire ini;
    ini.SetData(text);
    Config config = ConfigFrom(ini);
    // Lists are compared in order and the promises as one string, so a change of order fails here
    // even when the contents are the same.
    EXPECT_EQ(InterfacesToWatch(config), c.interfaces) << c.file;
    EXPECT_EQ(FilesToWatch(config), c.files) << c.file;
    EXPECT_EQ(PledgePromises(config), c.promises) << c.file;
  }
}

}  // namespace
}  // namespace velto
