// velto-fakes: a local demonstration of velto against fake DNSPod and echo services.
//
//   velto-fakes --demo path/to/velto [seconds]     (VELTO_FAKES_CLOSE=1: sources close each
//   connection)
//
// Starts a fake DNSPod API (over TLS, with a CA made for the occasion) and a loopback proxy
// that answers as the echo service, writes a demo configuration, and runs the unmodified velto
// binary against them: in a network namespace holding only loopback where one can be made, and
// always through the proxy, so nothing leaves the machine. Once velto reports no change, the
// echo service starts answering a new address, so the update to it shows too.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "fakes/certs.h"
#include "fakes/process.h"
#include "fakes/proxy.h"
#include "fakes/servers.h"
#include "velto/base/settings.h"

using namespace velto::fakes;

namespace {

void say(const std::string& text) { std::cout << "[demo] " << text << std::endl; }

int demo(const std::string& velto, int seconds) {
  bool isolated = EnterLoopbackOnlyNetwork();
  std::string dir = MakeTempDir();
  std::vector<std::string> sourceHosts =
      HostsOf({std::begin(velto::settings::kEchoUrls), std::end(velto::settings::kEchoUrls)});
  std::vector<std::string> source6Hosts =
      HostsOf({std::begin(velto::settings::kEcho6Urls), std::end(velto::settings::kEcho6Urls)});
  std::vector<std::string> names = sourceHosts;
  names.insert(names.end(), source6Hosts.begin(), source6Hosts.end());
  names.push_back("dnsapi.cn");
  TestPki pki = MakeTestPki(dir, names);
  if (dir.empty() || pki.caFile.empty()) {
    std::cerr << "velto-fakes: cannot make the demo's certificates\n";
    return 1;
  }
  const std::string token = "10000,demo-token";
  FakeDnspod api(pki, token);
  api.AddRecord("example.com", {"1001", "home", "A", "198.51.100.4"});
  api.AddRecord("example.com", {"1002", "www", "AAAA", "2001:db8::4"});
  // The address sources answer over TLS, as the real ones do; the proxy leads them there.
  // VELTO_FAKES_CLOSE=1: the sources end every connection after its answer, as busy real ones
  // do between ticks, so that each tick shows whether velto resumes its TLS session.
  const char* close = std::getenv("VELTO_FAKES_CLOSE");
  FakeEcho sources("203.0.113.7", "127.0.0.1", 0, &pki, close != nullptr && *close == '1');
  FakeProxy proxy(api.Port(), [&] { return sources.Address() + "\n"; });
  for (const auto& host : sourceHosts) proxy.Route(host, sources.Port());
  for (const auto& host : source6Hosts) {
    proxy.Route(host, sources.Port());
    sources.SetAddressFor(host, "2001:db8::7");
  }

  std::string config = dir + "/velto.ini";
  std::ofstream(config) << "[common]\nid = 10000\ntoken = demo-token\n\n"
                           "[domain<home>]\ndomain = example.com\nprefix = home\n\n"
                           "[domain<www>]\ndomain = example.com\nprefix = www\ntype = AAAA\n";
  say(isolated ? "running in a network namespace that holds only loopback"
               : "no network namespace here (needs root on Linux); the proxy keeps velto local");
  say("fake DNSPod API on 127.0.0.1:" + std::to_string(api.Port()) +
      ", proxy on 127.0.0.1:" + std::to_string(proxy.Port()) +
      "; home.example.com's A record holds 198.51.100.4, www.example.com's AAAA 2001:db8::4");
  say("the address sources (" + sourceHosts[0] + ", " + source6Hosts[0] +
      " and the others, over HTTPS) answer 203.0.113.7 and 2001:db8::7; velto runs for " +
      std::to_string(seconds) + " s");

  // "localhost": the proxy listens on 127.0.0.1 and ::1, for the IPv4 and the IPv6 probe.
  std::string at = "http://localhost:" + std::to_string(proxy.Port());
  const char* tz = std::getenv("TZ");
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HTTP_PROXY=" + at, "HTTPS_PROXY=" + at,
                                  "SSL_CERT_FILE=" + pki.caFile};
  if (tz) env.push_back(std::string("TZ=") + tz);
  bool changed = false;
  Finished f = CollectProcess(
      StartProcess(velto, {velto, "-c", config}, env), std::chrono::seconds(seconds), {},
      [&](int stream, std::string_view data) {
        (void)stream;  // both to stdout, so the banner and log lines keep their order
        std::cout << data << std::flush;
        if (!changed && data.find("没有变化") != std::string_view::npos) {
          changed = true;
          sources.SetAddress("203.0.113.50");
          say("the IPv4 sources now answer 203.0.113.50; the next run updates the A record and "
              "leaves the AAAA one alone");
        }
      });
  say("stopped velto; home.example.com's A record now holds " + api.ValueOf("example.com", "1001") +
      ", www.example.com's AAAA " + api.ValueOf("example.com", "1002"));
  // One connection kept across ticks makes one handshake, however long velto runs.
  FakeServer::Handshakes shook = sources.TlsHandshakes();
  say("the address sources completed " + std::to_string(shook.completed) + " TLS handshakes in " +
      std::to_string(seconds) + " s, " + std::to_string(shook.resumed) + " of them resumed");
  std::filesystem::remove_all(dir);
  return f.out.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--demo") {
    return demo(argv[2], argc >= 4 ? std::atoi(argv[3]) : 70);
  }
  std::cerr << "usage: velto-fakes --demo path/to/velto [seconds]\n";
  return 2;
}
