/*
 * Runs each fake as an HTTP server in its own thread. A fake's constructor builds a plain or TLS
 * server and passes it to start with a callback; handle then turns each request into a
 * SeenRequest, logs it, waits out any delays, and replies with the override for its path or else
 * through the callback. Settings and the log are shared with the calling thread under a lock, so
 * they may change while the server runs. Stopping wakes delayed handlers before it waits for the
 * server to end.
 */
#include "fakes/servers.h"

#include <httplib.h>

namespace velto::fakes {
// ---- FakeServer ----

FakeServer::~FakeServer() { stop(); }

void FakeServer::start(std::unique_ptr<httplib::Server> s, Behaviour b, const std::string& host,
                       int wanted, bool closeEach) {
  server = std::move(s);
  // A plain server gives null here, so tlsContext stays null and TlsHandshakes reports zeros.
  if (auto* tls = dynamic_cast<httplib::SSLServer*>(server.get())) tlsContext = tls->ssl_context();
  behaviour = std::move(b);
  auto route = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server->Get(".*", route);
  server->Post(".*", route);
  server->set_keep_alive_timeout(60);
  // Like a real API front end, not 5 a connection.
  server->set_keep_alive_max_count(closeEach ? 1 : 100000);
  server->set_tcp_nodelay(true);
  if (wanted == 0) {
    port = server->bind_to_any_port(host);
  } else {
    port = server->bind_to_port(host, wanted) ? wanted : -1;
  }
  if (port <= 0) {  // nothing to listen on: requests to it fail, as to a host that is down
    server.reset();
    return;
  }
  thread = std::thread([this] { server->listen_after_bind(); });
  // stop() does nothing to a server that is not running yet, so wait until it is.
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::Handshakes FakeServer::TlsHandshakes() const {
  if (tlsContext == nullptr) return {};
  return {SSL_CTX_sess_accept_good(tlsContext), SSL_CTX_sess_hits(tlsContext)};
}

// Runs twice for each fake, once from its own destructor and once from the base's; the second call
// finds no server and returns.
void FakeServer::stop() {
  if (!server) return;
  {
    // Under the lock, so that a handler about to wait can't miss the change between its test of
    // stopped and its sleep.
    std::lock_guard<std::mutex> hold(lock);
    stopped = true;
  }
  // Must come before the join, which waits for running handlers: one inside a long delay would
  // hold it up.
  stopping.notify_all();
  server->stop();
  if (thread.joinable()) thread.join();
  server.reset();
}

void FakeServer::handle(const httplib::Request& req, httplib::Response& res) {
  SeenRequest seenRequest{
      req.method,
      req.path,
      req.get_header_value("Content-Type"),
      req.get_header_value("User-Agent"),
      req.body,
      req.get_header_value("Host").substr(0, req.get_header_value("Host").rfind(':')),
      {},
      {},
      std::chrono::steady_clock::now()};
  for (const auto& [k, v] : req.headers) {
    std::string name = k;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A header sent more than once keeps the value met last, while the form fields below keep the
    // first.
    seenRequest.headers[name] = v;
  }
  for (const auto& [k, v] : req.params) seenRequest.form.emplace(k, v);
  std::optional<CannedReply> canned;
  {
    std::unique_lock<std::mutex> hold(lock);
    // Logged before the delays, so Requests shows it while its answer is still pending.
    seen.push_back(seenRequest);
    // Copied, because the waits below release the lock and Override may then replace or erase the
    // entry.
    if (auto it = overrides.find(req.path); it != overrides.end()) canned = it->second;
    if (canned && canned->delay.count() > 0)
      stopping.wait_for(hold, canned->delay, [this] { return stopped; });
    // Adds to the canned delay: 200 ms there and 100 ms here answer after about 300 ms.
    if (everyDelay.count() > 0) stopping.wait_for(hold, everyDelay, [this] { return stopped; });
  }
  // The callback runs without the lock, so a slow answer doesn't hold up other requests.
  if (!canned) return behaviour(seenRequest, res);
  res.status = canned->status;
  if (!canned->location.empty()) res.set_header("Location", canned->location);
  res.set_content(canned->body, "application/json");
}

std::vector<SeenRequest> FakeServer::Requests() const {
  std::lock_guard<std::mutex> hold(lock);
  return seen;
}

void FakeServer::ClearRequests() {
  std::lock_guard<std::mutex> hold(lock);
  seen.clear();
}

void FakeServer::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> hold(lock);
  everyDelay = delay;
}

void FakeServer::Override(const std::string& path, std::optional<CannedReply> reply) {
  std::lock_guard<std::mutex> hold(lock);
  if (reply)
    overrides[path] = *reply;
  else
    overrides.erase(path);
}

// ---- FakeDnspod ----

FakeDnspod::FakeDnspod(const TestPki& pki, std::string loginToken) : model(std::move(loginToken)) {
  start(std::make_unique<httplib::SSLServer>(pki.certFile.c_str(), pki.keyFile.c_str()),
        [this](const SeenRequest& req, httplib::Response& res) {
          // A request that is not a POST keeps status 200 and carries its refusal in the body.
          int status = 200;
          std::string body = req.method == "POST" ? model.Answer(req.path, req.form, status)
                                                  : StatusJson("2", "POST only");
          res.status = status;
          res.set_content(body, "application/json");
        });
}

// Stops here, as the base destructor would run only after model, which the handlers use, is gone.
FakeDnspod::~FakeDnspod() { stop(); }

// ---- FakeCloud ----

FakeCloud::FakeCloud(const TestPki& pki, std::string secretId, std::string secretKey)
    : model(std::move(secretId), std::move(secretKey)) {
  start(std::make_unique<httplib::SSLServer>(pki.certFile.c_str(), pki.keyFile.c_str()),
        [this](const SeenRequest& req, httplib::Response& res) {
          std::string why;
          res.set_content(model.Answer({req.headers, req.body}, why), "application/json");
        });
}

FakeCloud::~FakeCloud() { stop(); }

// ---- FakeEcho ----

FakeEcho::FakeEcho(std::string address, const std::string& host, int port, const TestPki* tls,
                   bool closeEach)
    : address(std::move(address)) {
  std::unique_ptr<httplib::Server> server;
  if (tls)
    server = std::make_unique<httplib::SSLServer>(tls->certFile.c_str(), tls->keyFile.c_str());
  else
    server = std::make_unique<httplib::Server>();
  start(
      std::move(server),
      [this](const SeenRequest& req, httplib::Response& res) {
        res.set_content(addressFor(req.host) + "\n", "text/plain");
      },
      host, port, closeEach);
}

void FakeEcho::SetAddressFor(const std::string& host, std::string a) {
  std::lock_guard<std::mutex> hold(addressLock);
  byHost[host] = std::move(a);
}

std::string FakeEcho::addressFor(const std::string& host) const {
  std::lock_guard<std::mutex> hold(addressLock);
  auto it = byHost.find(host);
  return it == byHost.end() ? address : it->second;
}

FakeEcho::~FakeEcho() { stop(); }

void FakeEcho::SetAddress(std::string a) {
  std::lock_guard<std::mutex> hold(addressLock);
  address = std::move(a);
}

std::string FakeEcho::Address() const {
  std::lock_guard<std::mutex> hold(addressLock);
  return address;
}

std::vector<std::string> HostsOf(const std::vector<std::string>& urls) {
  std::vector<std::string> hosts;
  for (std::string url : urls) {
    url = url.substr(url.find("://") + 3);
    url = url.substr(0, url.find('/'));
    hosts.push_back(url.substr(0, url.find(':')));
  }
  return hosts;
}

}  // namespace velto::fakes
