// A loopback forward proxy for the shipped binary: it answers plain-HTTP requests itself, as
// the echo service would, and tunnels every CONNECT to one local TLS port.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velto::fakes {

class FakeProxy {
 public:
  // `echo` gives the body for plain-HTTP requests; CONNECT goes to 127.0.0.1:`tunnelPort`.
  FakeProxy(int tunnelPort, std::function<std::string()> echo);
  ~FakeProxy();
  int Port() const { return port; }
  // The request lines seen, such as "GET http://host/ HTTP/1.1" or "CONNECT host:443 HTTP/1.1".
  std::vector<std::string> RequestLines() const;
  // Every byte the clients sent, tunnelled ones included.
  std::string Received() const;

 private:
  void acceptLoop();
  void serve(int fd);
  void record(std::string_view data);

  int tunnelPort;
  std::function<std::string()> echo;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  mutable std::mutex lock;
  std::vector<std::thread> workers;
  std::vector<int> open;
  std::vector<std::string> lines;
  std::string received;
};

}  // namespace velto::fakes
