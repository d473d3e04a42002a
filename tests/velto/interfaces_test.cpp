/*
 * Checks how one address is chosen from those an interface holds, without needing a real
 * interface. The addr helper builds records that go straight to ChooseInterfaceAddress or
 * MayBeChosen, or reach ProbeInterface through a reader passed in as a function. On Linux a
 * hand-built netlink message also tests the decoding step that yields such records. Beside the
 * chosen address the tests compare the reason given for each one passed over, so a change to that
 * wording has to be made here too.
 */
#include "velto/sources/interfaces.h"

#include <gtest/gtest.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstring>

#include "velto/sources/host_addresses.h"

namespace velto {
namespace {

// A plain address record: `flags` holds t(emporary), d(eprecated), n (tentative), f (DAD failed).
InterfaceAddress addr(std::string_view text, std::string_view flags = "",
                      std::optional<uint32_t> preferred = std::nullopt,
                      std::optional<uint32_t> valid = std::nullopt) {
  InterfaceAddress a;
  // The parse result is used unchecked, so the text must be a valid address literal.
  a.address = *ParseIp(text);
  // The prefix follows from the family alone, 24 for IPv4 and 64 for IPv6; no case can set
  // another.
  a.prefixLength = IsIpv4(a.address) ? 24 : 64;
  a.temporary = flags.find('t') != std::string_view::npos;
  a.deprecated = flags.find('d') != std::string_view::npos;
  a.tentative = flags.find('n') != std::string_view::npos;
  a.dadFailed = flags.find('f') != std::string_view::npos;
  // An absent lifetime means a permanent address, which ranks above any finite one. Zero is
  // different: it means that the preferred time has run out.
  a.preferred = preferred;
  a.valid = valid;
  return a;
}

TEST(InterfaceChoice, TakesTheStableGlobalAddress) {
  // The cases run from exclusion to ranking: unfit addresses drop out first, then the longer
  // preferred lifetime wins, and the smallest address breaks a tie. With 600 seconds each,
  // "2001:db8::3" beats "2001:db8::20" although it is listed later.
  struct Case {
    const char* name;
    std::vector<InterfaceAddress> addresses;
    std::string chosen;  // empty: none
  } cases[] = {
      {"stable over temporary, deprecated, tentative, failed, ULA and link-local",
       {addr("fe80::1"), addr("2001:db8::aaaa", "t", 3600, 86400), addr("2001:db8::2", "d"),
        addr("2001:db8::3", "", 0, 7200), addr("2001:db8::4", "n"), addr("2001:db8::5", "f"),
        addr("fd00::6"), addr("2001:db8::9", "", 3600, 86400)},
       "2001:db8::9"},
      {"permanent over any lifetime",
       {addr("2001:db8::1", "", 4000000, 4000000), addr("2001:db8::2")},
       "2001:db8::2"},
      {"after a redial the new prefix, with more preferred lifetime left, wins",
       {addr("2001:db8:1::1", "", 600, 7200), addr("2001:db8:2::1", "", 14400, 86400)},
       "2001:db8:2::1"},
      {"equal lifetimes: the numerically smallest",
       {addr("2001:db8::20", "", 600, 7200), addr("2001:db8::3", "", 600, 7200)},
       "2001:db8::3"},
      {"equal and permanent: the smallest, whatever the kernel's order",
       {addr("2001:db8::b"), addr("2001:db8::a")},
       "2001:db8::a"},
      {"only temporary addresses: none", {addr("2001:db8::aaaa", "t", 3600, 86400)}, ""},
      {"IPv4 addresses are not IPv6 answers", {addr("203.0.113.7")}, ""},
      {"2001::/23 other than the documentation range is not public", {addr("2001::1")}, ""},
      {"nothing at all", {}, ""},
  };
  for (const auto& c : cases) {
    InterfaceChoice choice = ChooseInterfaceAddress(c.addresses, Family::V6);
    EXPECT_EQ(choice.address, c.chosen) << c.name;
    for (const AddressVerdict& v : choice.verdicts) {
      EXPECT_FALSE(v.why.empty()) << c.name;
      // Exactly the verdict of the expected address may be marked as chosen. Where none is
      // expected the text is empty and equals no address, so every verdict must be unmarked.
      EXPECT_EQ(v.chosen, CanonicalAddress(v.address.address) == c.chosen) << c.name;
    }
  }
  // The first case is run again to check its reasons, which come in the order of the input.
  // "2001:db8::3" has no deprecated flag, but its preferred lifetime of 0 gives it the same reason
  // as the flagged "2001:db8::2" before it.
  auto verdicts = ChooseInterfaceAddress(cases[0].addresses, Family::V6).verdicts;
  ASSERT_EQ(verdicts.size(), 8u);
  std::vector<std::string> why;
  for (const auto& v : verdicts) why.push_back(v.why);
  EXPECT_EQ(why, (std::vector<std::string>{
                     "link-local",
                     "temporary (privacy extensions): it is replaced within days",
                     "deprecated: its preferred lifetime is over",
                     "deprecated: its preferred lifetime is over",
                     "tentative: duplicate address detection is not done",
                     "duplicate address detection failed",
                     "unique local (fc00::/7): not reachable from outside",
                     "chosen",
                 }));
}

#ifdef __linux__
// An RTM_NEWADDR message as the kernel writes it for a PPPoE link: IFA_ADDRESS the peer's,
// IFA_LOCAL this host's, in the order given.
std::vector<uint32_t> pppMessage(bool localFirst, unsigned index = 7) {
  // Words of 32 bits give the buffer the alignment the netlink headers need, and the zero fill
  // leaves the fields not set below at 0. The 256 bytes are ample: header and address part take 24
  // and the two attributes 8 each, 40 in all.
  std::vector<uint32_t> buffer(64, 0);
  auto* h = reinterpret_cast<nlmsghdr*>(buffer.data());
  auto* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
  ifa->ifa_family = AF_INET;
  ifa->ifa_prefixlen = 32;
  ifa->ifa_index = index;
  size_t length = NLMSG_LENGTH(sizeof(ifaddrmsg));
  // Appends one IPv4 attribute at the aligned end of the message and moves the length past it: 24
  // becomes 32, then 40. The array reference makes the compiler insist on exactly four bytes.
  auto attribute = [&](unsigned short type, const unsigned char(&bytes)[4]) {
    auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(h) + NLMSG_ALIGN(length));
    a->rta_type = type;
    a->rta_len = RTA_LENGTH(4);
    std::memcpy(RTA_DATA(a), bytes, 4);
    length = NLMSG_ALIGN(length) + RTA_ALIGN(a->rta_len);
  };
  const unsigned char own[4] = {198, 51, 100, 20}, peer[4] = {100, 64, 0, 1};
  if (localFirst) attribute(IFA_LOCAL, own);
  attribute(IFA_ADDRESS, peer);
  if (!localFirst) attribute(IFA_LOCAL, own);
  // Set last, since the total is known only after both attributes are in. A decoder uses it to
  // tell where the attributes end.
  h->nlmsg_len = static_cast<uint32_t>(length);
  h->nlmsg_type = RTM_NEWADDR;
  return buffer;
}

TEST(NetlinkAddress, OnAPointToPointLinkTheLocalAddressIsOurs) {
  for (bool localFirst : {true, false}) {
    std::vector<uint32_t> message = pppMessage(localFirst);
    std::optional<InterfaceAddress> a = DecodeNetlinkAddress(message.data(), 7);
    ASSERT_TRUE(a) << localFirst;
    EXPECT_EQ(CanonicalAddress(a->address), "198.51.100.20") << localFirst;
    // The message carries index 7, the default of pppMessage, so a caller asking for 8 must get
    // nothing.
    EXPECT_FALSE(DecodeNetlinkAddress(message.data(), 8)) << "another interface's";
  }
}
#endif

TEST(InterfaceChoice, KeepsThePublishedAddressWhileItIsEligible) {
  std::vector<InterfaceAddress> two = {addr("2001:db8::1"), addr("2001:db8::2")};
  // With no published address the tie between two permanent addresses goes to the smaller one.
  // That makes the next call telling, as only the third argument can turn the choice to
  // "2001:db8::2".
  EXPECT_EQ(ChooseInterfaceAddress(two, Family::V6).address, "2001:db8::1");
  InterfaceChoice kept = ChooseInterfaceAddress(two, Family::V6, "2001:db8::2");
  EXPECT_EQ(kept.address, "2001:db8::2");
  EXPECT_EQ(kept.verdicts[1].why, "chosen: published last, and still eligible");
  EXPECT_EQ(kept.verdicts[0].why, "eligible, but 2001:db8::2 is preferred");
  // Deprecated by a redial: the published address gives way.
  two[1].deprecated = true;
  EXPECT_EQ(ChooseInterfaceAddress(two, Family::V6, "2001:db8::2").address, "2001:db8::1");
  // A published address that the interface no longer holds has no effect, and the usual ranking
  // decides.
  EXPECT_EQ(ChooseInterfaceAddress(two, Family::V6, "2001:db8::99").address, "2001:db8::1");
}

TEST(InterfaceChoice, Ipv4TakesTheFirstPublicAddress) {
  std::vector<InterfaceAddress> wan = {addr("192.168.1.1"), addr("100.64.3.4"), addr("203.0.113.9"),
                                       addr("198.51.100.1"), addr("2001:db8::1")};
  InterfaceChoice c = ChooseInterfaceAddress(wan, Family::V4);
  EXPECT_EQ(c.address, "203.0.113.9");
  // Four verdicts for five addresses: the IPv6 one belongs to the other family and gets none.
  ASSERT_EQ(c.verdicts.size(), 4u);
  EXPECT_EQ(c.verdicts[1].why,
            "carrier-grade NAT (100.64/10): the public address is the provider's; use ipv4 = web");
  EXPECT_EQ(c.verdicts[3].why, "eligible, but 203.0.113.9 is preferred");
  // A flag the kernel shares with IPv4's "secondary" never passes an IPv4 address over.
  InterfaceAddress secondary = addr("203.0.113.10", "t");
  EXPECT_EQ(ChooseInterfaceAddress({secondary}, Family::V4).address, "203.0.113.10");
  // A re-added address goes to the end of the kernel's list: the one published last stays.
  EXPECT_EQ(ChooseInterfaceAddress(wan, Family::V4, "198.51.100.1").address, "198.51.100.1");
  // Having been published does not make an unfit address eligible, so the carrier-grade NAT
  // address gives way to the first public one.
  EXPECT_EQ(ChooseInterfaceAddress(wan, Family::V4, "100.64.3.4").address, "203.0.113.9");
}

// Only an address an interface source could choose wakes a run when it comes or goes.
TEST(InterfaceChoice, OnlyAnAddressThatCouldBeChosenCanChangeTheChoice) {
  struct Case {
    InterfaceAddress a;
    bool mayBeChosen;
  } cases[] = {
      {addr("203.0.113.9"), true},        {addr("2001:db8:1::7"), true},
      {addr("2001:db8:1::7", "d"), true},  // deprecated now: the choice may change
      {addr("fd00::7"), false},           {addr("fe80::1"), false},
      {addr("192.168.1.2"), false},       {addr("169.254.3.4"), false},
      {addr("100.64.0.9"), false},        {addr("2001:db8:1::abcd", "t"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MayBeChosen(c.a), c.mayBeChosen) << CanonicalAddress(c.a.address);
}

TEST(InterfaceProbe, SaysWhyNothingWasChosen) {
  std::string asked;
  std::vector<InterfaceAddress> held = {addr("100.64.0.9"), addr("fe80::1"),
                                        addr("2001:db8::5", "t", 100, 200)};
  // The reader captures "held" by reference, so the changes made to the list further down are seen
  // by later probes without a new reader.
  InterfaceReader read = [&](const std::string& name) {
    asked = name;
    return InterfaceReading{held, std::nullopt};
  };
  AddressReply v4 = ProbeInterface(read, "wan", Family::V4, "");
  EXPECT_EQ(asked, "wan");
  ASSERT_TRUE(v4.error);
  EXPECT_EQ(v4.error->message, "no IPv4 address of wan is worth publishing");
  EXPECT_EQ(v4.passedOver,
            std::vector<std::string>{"wan 100.64.0.9: carrier-grade NAT (100.64/10): the public "
                                     "address is the provider's; use ipv4 = web"});
  AddressReply v6 = ProbeInterface(read, "wan", Family::V6, "");
  ASSERT_TRUE(v6.error);
  // Only the two IPv6 addresses are reported, the link-local and the temporary one; the IPv4
  // address is left out of an IPv6 probe's list.
  EXPECT_EQ(v6.passedOver.size(), 2u);
  held.push_back(addr("2001:db8::1"));
  EXPECT_EQ(ProbeInterface(read, "wan", Family::V6, "").address, "2001:db8::1");
  held.clear();
  // An interface with no address of the family gets a message of its own, distinct from the one
  // for addresses that were all passed over.
  EXPECT_EQ(ProbeInterface(read, "wan", Family::V6, "").error->message, "wan has no IPv6 address");
  // When the reading itself fails, the probe must hand on the reader's message and not report that
  // the interface has no address.
  InterfaceReader missing = [](const std::string&) {
    return InterfaceReading{{}, Error{"no interface named ppp0"}};
  };
  EXPECT_EQ(ProbeInterface(missing, "ppp0", Family::V4, "").error->message,
            "no interface named ppp0");
}

}  // namespace
}  // namespace velto
