// A loopback forward proxy for the shipped binary: it answers plain-HTTP requests itself, as
// the echo service would, and tunnels every CONNECT to one local TLS port. It speaks plain
// HTTP, or TLS itself (an https:// proxy) with the certificate of a TestPki. It listens on
// 127.0.0.1 and, where it can, on ::1 at the same port.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/certs.h"

struct ssl_ctx_st;

namespace velto::fakes {

class FakeProxy {
 public:
  // `echo` gives the body for plain-HTTP requests; CONNECT goes to 127.0.0.1:`tunnelPort`.
  FakeProxy(int tunnelPort, std::function<std::string()> echo, const TestPki* tls = nullptr);
  ~FakeProxy();
  int Port() const { return port; }
  // The request lines seen, such as "GET http://host/ HTTP/1.1" or "CONNECT host:443 HTTP/1.1".
  std::vector<std::string> RequestLines() const;
  // Every byte the clients sent, tunnelled ones included.
  std::string Received() const;
  // CONNECT to `host` goes to 127.0.0.1:`port` from now on; port 0 answers 502, as for a host
  // that cannot be reached. Other hosts go to the tunnel port.
  void Route(const std::string& host, int port);
  // Connections accepted on 127.0.0.1 (family 4) or on ::1 (family 6), at the same port.
  int ClientsOver(int family) const;
  // TLS proxy only: connections whose client refused the proxy's certificate.
  int RefusedHandshakes() const;

 private:
  void acceptLoop(int listener, bool overIpv6);
  struct Client;
  void serve(int fd);
  void pipeBoth(Client& client, int upstream, std::string pending);
  void record(std::string_view data);

  int tunnelPort;
  std::function<std::string()> echo;
  int listener = -1, listener6 = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor, acceptor6;
  mutable std::mutex lock;
  std::vector<std::thread> workers;
  std::vector<int> open;
  std::vector<std::string> lines;
  std::string received;
  ssl_ctx_st* tlsContext = nullptr;
  int refusedHandshakes = 0;
  int ipv4Clients = 0, ipv6Clients = 0;
  std::map<std::string, int> routes;
};

}  // namespace velto::fakes
