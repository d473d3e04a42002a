/*
 * Serves both fakes from one base: FakeServer logs a request, looks for a canned reply to its path
 * and otherwise calls the behaviour that the derived constructor passed to start(). FakeDnspod
 * answers from its zones, FakeEcho from its address. Handlers run on the server's threads while a
 * test calls the accessors, so the log, the zones and the address each have a mutex. The JSON is
 * put together by hand, with jsonString() quoting the variable parts.
 */
#include "tests/fakes/servers.h"

#include <httplib.h>

namespace velto::fakes {
namespace {

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The escape takes six characters and a terminating NUL, so eight bytes are enough.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string statusJson(const std::string& code, const std::string& message) {
  return "{\"code\":" + jsonString(code) + ",\"message\":" + jsonString(message) +
         ",\"created_at\":\"2026-12-16 12:00:00\"}";
}

// Numbers and flags are sent as JSON strings too; the one exception is the null weight.
std::string recordJson(const FakeRecord& r) {
  return "{\"id\":" + jsonString(r.id) + ",\"ttl\":\"600\",\"value\":" + jsonString(r.value) +
         ",\"enabled\":\"1\",\"status\":\"enabled\",\"updated_on\":\"2026-12-16 12:00:00\","
         "\"name\":" +
         jsonString(r.name) + ",\"line\":" + jsonString(r.line) +
         ",\"line_id\":" + jsonString(r.lineId) + ",\"type\":" + jsonString(r.type) +
         ",\"weight\":null,\"monitor_status\":\"\",\"remark\":\"\",\"use_aqb\":\"no\",\"mx\":"
         "\"0\"}";
}

}  // namespace

// An empty list still gives status "1", with a sub_domains count of "0" and an empty records
// array.
std::string RecordListJson(const std::vector<FakeRecord>& records) {
  std::string out = "{\"status\":" + statusJson("1", "Action completed successful") +
                    ",\"info\":{\"sub_domains\":\"" + std::to_string(records.size()) +
                    "\"},\"records\":[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    out += recordJson(records[i]);
  }
  return out + "]}";
}

// ---- FakeServer ----

FakeServer::~FakeServer() { stop(); }

void FakeServer::start(std::unique_ptr<httplib::Server> s, Behaviour b) {
  server = std::move(s);
  behaviour = std::move(b);
  // The pattern ".*" matches whatever path comes in, so unknown paths are logged as well and can
  // be overridden.
  auto route = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server->Get(".*", route);
  server->Post(".*", route);
  server->set_keep_alive_timeout(60);
  server->set_keep_alive_max_count(100000);  // like a real API front end, not 5 a connection
  server->set_tcp_nodelay(true);
  // Binding is separate from listening so that the port is known before the thread starts and
  // Port() is valid once start() returns.
  port = server->bind_to_any_port("127.0.0.1");
  thread = std::thread([this] { server->listen_after_bind(); });
  // stop() does nothing to a server that is not running yet, so wait until it is.
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeServer::stop() {
  // The derived destructor has already stopped the server when ~FakeServer calls this again; the
  // reset pointer makes the second call a no-op.
  if (!server) return;
  {
    // The flag changes under the mutex that handle() waits with, so the notification cannot slip
    // in between a handler's check of the flag and its sleep.
    std::lock_guard<std::mutex> hold(lock);
    stopped = true;
  }
  // Delayed handlers are woken before the join, which would otherwise last until their delays ran
  // out.
  stopping.notify_all();
  server->stop();
  if (thread.joinable()) thread.join();
  server.reset();
}

void FakeServer::handle(const httplib::Request& req, httplib::Response& res) {
  SeenRequest seenRequest{req.method,
                          req.path,
                          req.get_header_value("Content-Type"),
                          req.get_header_value("User-Agent"),
                          req.body,
                          {},
                          std::chrono::steady_clock::now()};
  // emplace keeps the first value when a name is repeated.
  for (const auto& [k, v] : req.params) seenRequest.form.emplace(k, v);
  std::optional<CannedReply> canned;
  {
    std::unique_lock<std::mutex> hold(lock);
    // Logged before any delay, so a test can see a request whose reply is still held back.
    seen.push_back(seenRequest);
    // The reply is copied because the wait below releases the lock, and Override() may replace or
    // erase the entry meanwhile.
    if (auto it = overrides.find(req.path); it != overrides.end()) canned = it->second;
    if (canned && canned->delay.count() > 0)
      stopping.wait_for(hold, canned->delay, [this] { return stopped; });
  }
  // The lock is released by now, so a behaviour may take its own locks or run long without
  // blocking Requests().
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

void FakeServer::Override(const std::string& path, std::optional<CannedReply> reply) {
  std::lock_guard<std::mutex> hold(lock);
  if (reply)
    overrides[path] = *reply;
  else
    overrides.erase(path);
}

// ---- FakeDnspod ----

FakeDnspod::FakeDnspod(const TestPki& pki, std::string loginToken) : token(std::move(loginToken)) {
  // The token is already set here, as the server can call answer() before this constructor
  // returns.
  start(std::make_unique<httplib::SSLServer>(pki.certFile.c_str(), pki.keyFile.c_str()),
        [this](const SeenRequest& req, httplib::Response& res) { answer(req, res); });
}

// Stopping in the base destructor alone would be too late: the zones and their mutex would be
// destroyed while a handler might still use them.
FakeDnspod::~FakeDnspod() { stop(); }

void FakeDnspod::AddRecord(const std::string& domain, FakeRecord record) {
  std::lock_guard<std::mutex> hold(zonesLock);
  zones[domain].push_back(std::move(record));
}

// An unknown domain, an unknown id and an empty value all come back as an empty string.
std::string FakeDnspod::ValueOf(const std::string& domain, const std::string& id) const {
  std::lock_guard<std::mutex> hold(zonesLock);
  auto zone = zones.find(domain);
  if (zone == zones.end()) return {};
  for (const FakeRecord& r : zone->second)
    if (r.id == id) return r.value;
  return {};
}

void FakeDnspod::answer(const SeenRequest& req, httplib::Response& res) {
  auto field = [&](const char* name) {
    auto it = req.form.find(name);
    return it == req.form.end() ? std::string() : it->second;
  };
  auto reply = [&](const std::string& body) { res.set_content(body, "application/json"); };
  // The token is checked before domain and path, so a wrong one gets "-1" everywhere. As with the
  // other refusals in the "status" object, the HTTP status is left alone; only an unknown action
  // sets 404.
  if (req.method != "POST" || field("login_token") != token) {
    return reply("{\"status\":" + statusJson("-1", "Login failed") + "}");
  }
  // Held until the reply is built, because `zone` points into the map that AddRecord() changes.
  std::lock_guard<std::mutex> hold(zonesLock);
  auto zone = zones.find(field("domain"));
  if (zone == zones.end())
    return reply("{\"status\":" + statusJson("6", "Domain id invalid") + "}");
  if (req.path == "/Record.List") return reply(RecordListJson(zone->second));
  if (req.path == "/Record.Ddns") {
    for (FakeRecord& r : zone->second) {
      // Id and name must both match. The value is changed in place, so ValueOf() and later lists
      // show it.
      if (r.id == field("record_id") && r.name == field("sub_domain")) {
        r.value = field("value");
        return reply("{\"status\":" + statusJson("1", "Action completed successful") +
                     ",\"record\":{\"id\":" + jsonString(r.id) + ",\"name\":" + jsonString(r.name) +
                     ",\"value\":" + jsonString(r.value) + "}}");
      }
    }
    return reply("{\"status\":" + statusJson("8", "Record id invalid") + "}");
  }
  res.status = 404;
  reply("{\"status\":" + statusJson("-5", "Unknown action") + "}");
}

// ---- FakeEcho ----

FakeEcho::FakeEcho(std::string address) : address(std::move(address)) {
  start(std::make_unique<httplib::Server>(), [this](const SeenRequest&, httplib::Response& res) {
    // The address is read for each request, so SetAddress() takes effect from the next one. The
    // body ends in a newline that is not part of the address.
    res.set_content(Address() + "\n", "text/plain");
  });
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

}  // namespace velto::fakes
