// Two WANs in network namespaces of their own, each with an echo that answers the caller's
// address: the web sources asked through each interface only, as a dual-WAN router asks them.
#include <fcntl.h>
#ifdef __linux__

#include <gtest/gtest.h>
#include <httplib.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "fakes/process.h"
#include "velto/net/http.h"
#include "velto/run/sources.h"
#include "velto/sources/host_addresses.h"

namespace velto {
namespace {

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// An echo in a named network namespace: it listens there, whatever namespace serves it.
struct EchoIn {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  explicit EchoIn(const std::string& netns) {
    server.Get("/", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.remote_addr + "\n", "text/plain");
    });
    int here = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int there = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (here >= 0 && there >= 0 && setns(there, CLONE_NEWNET) == 0) {
      port = server.bind_to_port("0.0.0.0", 8080) ? 8080 : 0;  // the socket stays there
      setns(here, CLONE_NEWNET);
    }
    if (here >= 0) close(here);
    if (there >= 0) close(there);
    if (port) thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~EchoIn() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
};

class TwoWans : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !fakes::EnterLoopbackOnlyNetwork())
      GTEST_SKIP() << "needs root for network namespaces and veth pairs; CI runs it";
    if (!sh("command -v ip > /dev/null")) GTEST_SKIP() << "iproute2's ip is not installed";
    // One echo address, 10.9.9.9, behind each WAN; the route through wan-a is the default one.
    std::string a = "velto-a-" + std::to_string(getpid()),
                b = "velto-b-" + std::to_string(getpid());
    names = {a, b};
    ASSERT_TRUE(sh("ip netns add " + a + " && ip netns add " + b));
    for (int i = 0; i < 2; ++i) {
      std::string wan = i == 0 ? "wan-a" : "wan-b", peer = i == 0 ? "peer-a" : "peer-b";
      std::string net = i == 0 ? "10.1.0." : "10.2.0.", ns = names[i];
      ASSERT_TRUE(sh("ip link add " + wan + " type veth peer name " + peer + " && ip link set " +
                     peer + " netns " + ns + " && ip addr add " + net + "1/24 dev " + wan +
                     " && ip link set " + wan + " up && ip -n " + ns + " addr add " + net +
                     "2/24 dev " + peer + " && ip -n " + ns + " link set " + peer +
                     " up && ip -n " + ns + " link set lo up && ip -n " + ns +
                     " addr add 10.9.9.9/32 dev lo && ip route add 10.9.9.9/32 via " + net +
                     "2 dev " + wan + " metric " + (i == 0 ? "10" : "20")));
    }
    echoA = std::make_unique<EchoIn>(a);
    echoB = std::make_unique<EchoIn>(b);
    ASSERT_TRUE(echoA->port && echoB->port);
    HttpGlobalInit();
  }
  void TearDown() override {
    echoA.reset();
    echoB.reset();
    for (const std::string& ns : names) sh("ip netns del " + ns + " 2> /dev/null");
  }

  // What the sources said through `source`: 10.x addresses are not public, so each answer
  // is in the reason it was passed over for, which names the address that came through.
  std::string through(const std::string& source) {
    HttpSettings settings;
    settings.timeout = std::chrono::seconds(2);
    settings.environment = [](const char*) { return std::optional<std::string>(); };
    HttpClient client(settings);
    EchoSources four({"http://10.9.9.9:8080/"}), six({});
    SourceProbe probe = MakeProbe({HttpTransport(client), &four, &six, ReadInterface, {}});
    AddressReply r = probe(ParseAddressSource(source), Family::V4, "");
    std::string said;
    for (const std::string& note : r.passedOver) said += note;
    return said;
  }

  std::vector<std::string> names;
  std::unique_ptr<EchoIn> echoA, echoB;
};

TEST_F(TwoWans, EachLineGetsItsOwnWansAddressAndADownWanNone) {
  EXPECT_NE(through("web").find("answered 10.1.0.1"), std::string::npos) << through("web");
  EXPECT_NE(through("web via wan-a").find("answered 10.1.0.1"), std::string::npos);
  EXPECT_NE(through("web via wan-b").find("answered 10.2.0.1"), std::string::npos)
      << through("web via wan-b");
  // wan-b down: nothing through it, never wan-a's answer instead.
  ASSERT_TRUE(sh("ip link set wan-b down"));
  std::string down = through("web via wan-b");
  EXPECT_EQ(down.find("10.1.0.1"), std::string::npos) << down;
  EXPECT_EQ(down.find("answered"), std::string::npos) << down;
  EXPECT_NE(through("web via wan-a").find("answered 10.1.0.1"), std::string::npos);
  // An interface that is not there: no answer.
  std::string missing = through("web via wan-c");
  EXPECT_EQ(missing.find("answered"), std::string::npos) << missing;
}

// The kernel's own answer to "does this source address leave by that interface": only source
// policy routing sends wan-b's address out through wan-b when the default route is wan-a's.
TEST_F(TwoWans, TheKernelSaysWhichWayASourceAddressLeaves) {
  ASSERT_TRUE(sh("ip route add default via 10.1.0.2 dev wan-a"));
  EXPECT_TRUE(RouteLeavesThrough("10.1.0.1", "wan-a"));
  EXPECT_FALSE(RouteLeavesThrough("10.2.0.1", "wan-b"));  // it would follow the default
  ASSERT_TRUE(
      sh("ip route add default via 10.2.0.2 dev wan-b table 100 && "
         "ip rule add from 10.2.0.1 table 100"));
  EXPECT_TRUE(RouteLeavesThrough("10.2.0.1", "wan-b"));
  EXPECT_FALSE(RouteLeavesThrough("10.2.0.1", "wan-c"));  // no such interface
  sh("ip rule del from 10.2.0.1 table 100");
}

// A process without privileges may bind its socket to a device (Linux 5.7 and later): the
// systemd unit's sandbox needs no capability for `web via`.
TEST_F(TwoWans, AnUnprivilegedProcessMayBindToTheDevice) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    HttpSettings settings;
    settings.timeout = std::chrono::seconds(2);
    settings.environment = [](const char*) { return std::optional<std::string>(); };
    HttpClient client(settings);
    HttpRequest request{"http://10.9.9.9:8080/"};
    request.bindInterface = "wan-b";
    HttpReply reply = client.Exchange(request);
    std::string said = reply.error ? reply.error->message : reply.body;
    (void)!write(pipeEnds[1], said.data(), said.size());
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(said, "10.2.0.1\n");
}

}  // namespace
}  // namespace velto

#endif
