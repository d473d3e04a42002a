#include <gtest/gtest.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fakes/process.h"
#include "velto/sources/host_addresses.h"
#include "velto/sources/interfaces.h"

namespace velto {
namespace {

using std::chrono::milliseconds;

// The kernel's own addresses, in a network namespace of the test's own.

// Runs `command` with the shell; true when it exited 0.
bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// A veth pair in a namespace of this process's own (the kernels here have no dummy driver),
// with DAD so slow that an address added without nodad stays tentative for the test's life.
class KernelAddresses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace; CI runs it";
    if (!fakes::EnterLoopbackOnlyNetwork()) GTEST_SKIP() << "no network namespace to be had";
    if (!sh("command -v ip > /dev/null")) GTEST_SKIP() << "iproute2's ip is not installed";
    ASSERT_TRUE(sh("ip link add wan0 type veth peer name wan1"));
    ASSERT_TRUE(
        sh("sysctl -qw net.ipv6.conf.wan0.use_tempaddr=2 net.ipv6.conf.wan0.dad_transmits=200"));
    ASSERT_TRUE(sh("ip link set wan0 up && ip link set wan1 up"));
  }
  static std::string show(const InterfaceReading& r) {
    std::string out;
    for (const auto& a : r.addresses) out += DescribeInterfaceAddress(a) + "\n";
    return out;
  }
};

TEST_F(KernelAddresses, TheStableAddressIsChosenFromWhatTheKernelHolds) {
  ASSERT_TRUE(sh("ip addr add 2001:db8:1::10/64 dev wan0 nodad"));
  ASSERT_TRUE(sh("ip addr add 2001:db8:1::20/64 dev wan0 nodad preferred_lft 0"));
  // The kernel makes temporary addresses of a mngtmpaddr prefix.
  ASSERT_TRUE(
      sh("ip addr add 2001:db8:1::1/64 dev wan0 nodad mngtmpaddr valid_lft 7200 "
         "preferred_lft 3600"));
  ASSERT_TRUE(sh("ip addr add fd00::5/64 dev wan0 nodad"));
  ASSERT_TRUE(sh("ip addr add 2001:db8:1::30/64 dev wan0"));  // tentative
  ASSERT_TRUE(sh("ip addr add 203.0.113.5/24 dev wan0 && ip addr add 100.64.1.5/10 dev wan0"));
  ASSERT_TRUE(sh("ip addr add 2001:db8:1::2/64 dev wan0 nodad valid_lft 7200 preferred_lft 3600"));

  InterfaceReading r = ReadInterface("wan0");
  ASSERT_FALSE(r.error) << r.error->message;
  std::string all = show(r);
  size_t temporary = 0;
  for (const auto& a : r.addresses) temporary += a.temporary;
  EXPECT_GE(temporary, 1u) << all;
  auto find = [&](std::string_view text) {
    for (const auto& a : r.addresses)
      if (CanonicalAddress(a.address) == text) return a;
    ADD_FAILURE() << text << " not read:\n" << all;
    return InterfaceAddress{};
  };
  EXPECT_TRUE(find("2001:db8:1::30").tentative);
  EXPECT_TRUE(find("2001:db8:1::20").deprecated);
  EXPECT_EQ(find("2001:db8:1::10").preferred, std::nullopt);
  EXPECT_LE(find("2001:db8:1::2").preferred.value_or(0), 3600u);
  EXPECT_GT(find("2001:db8:1::2").preferred.value_or(0), 3000u);
  EXPECT_EQ(find("2001:db8:1::10").prefixLength, 64u);
  EXPECT_EQ(find("100.64.1.5").prefixLength, 10u);

  EXPECT_EQ(ChooseInterfaceAddress(r.addresses, Family::V6).address, "2001:db8:1::10") << all;
  EXPECT_EQ(ChooseInterfaceAddress(r.addresses, Family::V4).address, "203.0.113.5") << all;
  // Sticky: the one published last stays while eligible.
  EXPECT_EQ(ChooseInterfaceAddress(r.addresses, Family::V6, "2001:db8:1::2").address,
            "2001:db8:1::2");

  // getifaddrs sees the same addresses, without their flags.
  InterfaceReading plain = ReadInterfaceByIfaddrs("wan0");
  ASSERT_FALSE(plain.error);
  std::vector<std::string> a, b;
  for (const auto& x : r.addresses) a.push_back(CanonicalAddress(x.address));
  for (const auto& x : plain.addresses) b.push_back(CanonicalAddress(x.address));
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);

  EXPECT_EQ(ReadInterface("nowhere0").error->message, "no interface named nowhere0");
  EXPECT_EQ(ReadInterfaceByIfaddrs("nowhere0").error->message, "no interface named nowhere0");
}

TEST_F(KernelAddresses, TheWatchHearsOfChangesOnItsInterfaceOnly) {
  ASSERT_TRUE(sh("ip link add other0 type veth peer name other1 && ip link set other0 up"));
  AddressWatch watch({"wan0"});
  ASSERT_TRUE(watch.Watching());
  auto soon = [] { return std::chrono::steady_clock::now() + milliseconds(300); };
  EXPECT_FALSE(watch.WaitUntil(soon()));  // nothing yet: it waits out its time
  ASSERT_TRUE(sh("ip addr add 2001:db8:9::1/64 dev other0 nodad"));
  EXPECT_FALSE(watch.WaitUntil(soon()));
  // On its interface, but never a choice: a ULA and a link-local IPv4 address.
  ASSERT_TRUE(sh("ip addr add fd00::1/64 dev wan0 nodad && ip addr add 169.254.1.1/16 dev wan0"));
  EXPECT_FALSE(watch.WaitUntil(soon()));
  ASSERT_TRUE(sh("ip addr add 2001:db8:1::1/64 dev wan0 nodad"));
  EXPECT_TRUE(watch.WaitUntil(soon()));
  ASSERT_TRUE(sh("ip addr change 2001:db8:1::1/64 dev wan0 nodad preferred_lft 0"));
  EXPECT_TRUE(watch.WaitUntil(soon()));
  ASSERT_TRUE(sh("ip addr del 2001:db8:1::1/64 dev wan0"));
  EXPECT_TRUE(watch.WaitUntil(soon()));
  ASSERT_TRUE(sh("ip addr add 203.0.113.5/24 dev wan0"));
  EXPECT_TRUE(watch.WaitUntil(soon()));
}

}  // namespace
}  // namespace velto
