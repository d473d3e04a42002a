// The fakes in a child process of their own, so that their threads and memory stay out of the
// figures measured in the parent. Fork before the parent starts any thread.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "fakes/certs.h"
#include "fakes/servers.h"

namespace velto::bench {

using Ports = std::array<int, 4>;

struct FakeWorld {
  pid_t pid = -1;
  Ports ports{};
  std::string caFile;
  static constexpr const char* kToken = "12345,bench-token";
  static constexpr const char* kSecretId = "AKIDbench";
  static constexpr const char* kSecretKey = "bench-secret-key";

  // Forks a child that runs `serve`: it starts its fakes with a PKI for 127.0.0.1, hands their
  // ports to `ready`, and never returns (it ends with the process).
  static FakeWorld Fork(const std::function<void(const fakes::TestPki&,
                                                 const std::function<void(Ports)>& ready)>& serve) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    std::string dir = fakes::MakeTempDir();
    FakeWorld w;
    w.caFile = dir + "/ca.pem";
    w.pid = ::fork();
    if (w.pid == 0) {
      ::close(pipeEnds[0]);
      fakes::TestPki pki = fakes::MakeTestPki(dir, {"127.0.0.1", "localhost"});
      serve(pki, [&](Ports ports) {
        if (::write(pipeEnds[1], ports.data(), sizeof ports) != sizeof ports) ::_exit(1);
      });
      ::_exit(0);
    }
    ::close(pipeEnds[1]);
    if (::read(pipeEnds[0], w.ports.data(), sizeof w.ports) != sizeof w.ports) w.ports = {};
    ::close(pipeEnds[0]);
    return w;
  }

  // The fake API (records home and www in example.org) and an echo service that changes its
  // answer every `flip` milliseconds when `flip` is not zero.
  static FakeWorld Start(int flip = 0) {
    return Fork([flip](const fakes::TestPki& pki, const std::function<void(Ports)>& ready) {
      fakes::FakeDnspod api(pki, kToken);
      api.AddRecord("example.org", {"1", "home", "A", "198.51.100.4"});
      api.AddRecord("example.org", {"2", "www", "A", "198.51.100.4"});
      fakes::FakeEcho echo("203.0.113.7");
      ready({api.Port(), echo.Port(), 0, 0});
      for (int i = 0;; ++i) {  // until the parent ends this process
        std::this_thread::sleep_for(std::chrono::milliseconds(flip ? flip : 1000));
        if (flip) echo.SetAddress(i % 2 ? "203.0.113.7" : "203.0.113.8");
      }
    });
  }

  std::string Origin(int which) const {
    return "https://127.0.0.1:" + std::to_string(ports[which]);
  }
  std::string ApiOrigin() const { return Origin(0); }
  std::string EchoUrl() const { return "http://127.0.0.1:" + std::to_string(ports[1]) + "/"; }

  void Stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// Waits for the parent to end this process.
[[noreturn]] inline void ServeForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace velto::bench
