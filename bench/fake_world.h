// The fakes in a child process of their own, so that their threads and memory stay out of the
// figures measured in the parent. Fork before the parent starts any thread.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/fakes/certs.h"
#include "tests/fakes/servers.h"

namespace velto::bench {

struct FakeWorld {
  pid_t pid = -1;
  int apiPort = 0, echoPort = 0;
  std::string caFile;
  static constexpr const char* kToken = "12345,bench-token";

  // Starts the fake API (records home and www in example.org) and an echo service that
  // changes its answer every `flip` milliseconds when `flip` is not zero.
  static FakeWorld Start(int flip = 0) {
    int ready[2];
    if (::pipe(ready) != 0) return {};
    std::string dir = fakes::MakeTempDir();
    FakeWorld w;
    w.caFile = dir + "/ca.pem";
    w.pid = ::fork();
    if (w.pid == 0) {
      ::close(ready[0]);
      fakes::TestPki pki = fakes::MakeTestPki(dir, {"127.0.0.1"});
      fakes::FakeDnspod api(pki, kToken);
      api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
      api.AddRecord("example.org", {"2", "www", "A", "198.51.100.4"});
      fakes::FakeEcho echo("203.0.113.7");
      int ports[2] = {api.Port(), echo.Port()};
      if (::write(ready[1], ports, sizeof ports) != sizeof ports) ::_exit(1);
      for (int i = 0;; ++i) {  // until the parent ends this process
        std::this_thread::sleep_for(std::chrono::milliseconds(flip ? flip : 1000));
        if (flip) echo.SetAddress(i % 2 ? "203.0.113.7" : "203.0.113.8");
      }
    }
    ::close(ready[1]);
    int ports[2] = {0, 0};
    if (::read(ready[0], ports, sizeof ports) != sizeof ports) return {};
    ::close(ready[0]);
    w.apiPort = ports[0];
    w.echoPort = ports[1];
    return w;
  }

  std::string ApiOrigin() const { return "https://127.0.0.1:" + std::to_string(apiPort); }
  std::string EchoUrl() const { return "http://127.0.0.1:" + std::to_string(echoPort) + "/"; }

  void Stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

}  // namespace velto::bench
