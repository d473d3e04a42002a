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

#include "tests/fakes/certs.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace velto::fakes {

struct SeenRequest {
  std::string method, path, contentType, userAgent, body;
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

 protected:
  using Behaviour = std::function<void(const SeenRequest&, httplib::Response&)>;
  void start(std::unique_ptr<httplib::Server> server, Behaviour behaviour);
  void stop();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::Server> server;
  Behaviour behaviour;
  std::thread thread;
  int port = 0;
  mutable std::mutex lock;
  std::condition_variable stopping;
  bool stopped = false;
  std::vector<SeenRequest> seen;
  std::map<std::string, CannedReply> overrides;
};

struct FakeRecord {
  std::string id, name, type, value, line = "默认", lineId = "0";
};

// DNSPod's API over HTTPS with the certificate of `pki`: Record.List and Record.Ddns on a
// small in-memory zone set, checking the login token.
class FakeDnspod : public FakeServer {
 public:
  FakeDnspod(const TestPki& pki, std::string loginToken);
  ~FakeDnspod();
  void AddRecord(const std::string& domain, FakeRecord record);
  std::string ValueOf(const std::string& domain, const std::string& id) const;

 private:
  void answer(const SeenRequest& req, httplib::Response& res);
  std::string token;
  mutable std::mutex zonesLock;
  std::map<std::string, std::vector<FakeRecord>> zones;
};

// The echo service over plain HTTP: answers GET / with the address it is told.
class FakeEcho : public FakeServer {
 public:
  explicit FakeEcho(std::string address);
  ~FakeEcho();
  void SetAddress(std::string address);
  std::string Address() const;

 private:
  mutable std::mutex addressLock;
  std::string address;
};

// A Record.List reply with status code "1" and the given records.
std::string RecordListJson(const std::vector<FakeRecord>& records);

}  // namespace velto::fakes
