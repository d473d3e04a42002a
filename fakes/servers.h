// Loopback fakes of the two outside services: the DNSPod API over TLS and the echo service.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/certs.h"
#include "fakes/cloud_model.h"
#include "fakes/dnspod_model.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace velto::fakes {

struct SeenRequest {
  std::string method, path, contentType, userAgent, body;
  std::string host;                            // the Host header, without a port
  std::map<std::string, std::string> headers;  // every header, the name in lower case
  std::map<std::string, std::string> form;
  std::chrono::steady_clock::time_point at;
};

// A fixed answer that replaces the fake's own behaviour.
struct CannedReply {
  CannedReply(int status = 200, std::string body = {}, std::chrono::milliseconds delay = {},
              std::string location = {})
      : status(status), body(std::move(body)), delay(delay), location(std::move(location)) {}
  int status;
  std::string body;
  std::chrono::milliseconds delay;
  std::string location;  // sent as Location when set
};

// What both fakes share: a cpp-httplib server on 127.0.0.1 in its own thread, a log of the
// requests it saw, canned replies by path, and delays that end when the server stops.
class FakeServer {
 public:
  ~FakeServer();
  int Port() const { return port; }
  std::vector<SeenRequest> Requests() const;
  void ClearRequests();
  // Answers `path` with `reply` from now on; nullopt goes back to the fake's own behaviour.
  void Override(const std::string& path, std::optional<CannedReply> reply);
  // Every answer from now on comes this much later (requests still overlap).
  void SetDelay(std::chrono::milliseconds delay);
  // The TLS handshakes a TLS fake has completed, and how many of them resumed a session.
  struct Handshakes {
    long completed = 0, resumed = 0;
  };
  Handshakes TlsHandshakes() const;

 protected:
  using Behaviour = std::function<void(const SeenRequest&, httplib::Response&)>;
  // Listens on `host` (an IP literal) at `port`, any free one when 0.
  // With `closeEach`, every response ends its connection, as a busy real server's may.
  void start(std::unique_ptr<httplib::Server> server, Behaviour behaviour,
             const std::string& host = "127.0.0.1", int port = 0, bool closeEach = false);
  void stop();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::Server> server;
  ::ssl_ctx_st* tlsContext = nullptr;  // the server's, when it speaks TLS
  Behaviour behaviour;
  std::thread thread;
  int port = 0;
  mutable std::mutex lock;
  std::condition_variable stopping;
  bool stopped = false;
  std::vector<SeenRequest> seen;
  std::map<std::string, CannedReply> overrides;
  std::chrono::milliseconds everyDelay{0};
};

// DNSPod's API over HTTPS with the certificate of `pki`, answering as DnspodModel does.
class FakeDnspod : public FakeServer {
 public:
  FakeDnspod(const TestPki& pki, std::string loginToken);
  ~FakeDnspod();
  void AddRecord(const std::string& domain, FakeRecord record) { model.AddRecord(domain, record); }
  std::string ValueOf(const std::string& domain, const std::string& id) const {
    return model.ValueOf(domain, id);
  }
  DnspodModel model;
};

// Tencent Cloud API 3.0 over HTTPS with the certificate of `pki`, answering as CloudModel does.
class FakeCloud : public FakeServer {
 public:
  FakeCloud(const TestPki& pki, std::string secretId, std::string secretKey);
  ~FakeCloud();
  CloudModel model;
};

// An address source: answers GET / with the address it is told (or the one set for the Host
// asked for), over plain HTTP, or over TLS with the certificate of `tls`; on `host` at `port`
// (any free one when 0).
class FakeEcho : public FakeServer {
 public:
  explicit FakeEcho(std::string address, const std::string& host = "127.0.0.1", int port = 0,
                    const TestPki* tls = nullptr, bool closeEach = false);
  ~FakeEcho();
  void SetAddress(std::string address);
  void SetAddressFor(const std::string& host, std::string address);
  std::string Address() const;

 private:
  std::string addressFor(const std::string& host) const;
  mutable std::mutex addressLock;
  std::string address;
  std::map<std::string, std::string> byHost;
};

// The host of each URL, as a proxy sees it in CONNECT.
std::vector<std::string> HostsOf(const std::vector<std::string>& urls);

}  // namespace velto::fakes
