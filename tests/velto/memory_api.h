// The outside world in memory: DNSPod's legacy API and an echo service behind the transport
// seam, with canned replies by path and a log of every request.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/cloud_model.h"
#include "fakes/dnspod_model.h"
#include "velto/net/http.h"

namespace velto {

inline constexpr const char* kMemoryToken = "12345,0123456789abcdef";
inline constexpr const char* kMemoryOrigin = "https://dnsapi.test";
inline constexpr const char* kMemoryEcho = "http://echo.test/";
inline constexpr const char* kMemoryCloud = "https://cloud.test";
inline constexpr const char* kMemorySecretId = "AKIDmemory";
inline constexpr const char* kMemorySecretKey = "memory-secret-key";

struct SeenExchange {
  std::string path;  // of an API call, or the whole URL of anything else
  HttpRequest request;
  fakes::FormMap form;
};

class MemoryWorld {
 public:
  // Every exchange goes here: API calls to the model (or a canned reply for their path),
  // anything else to the echo address. A body over the request's limit is the client's error.
  Transport transport() {
    return [this](const HttpRequest& request) { return answer(request); };
  }

  void Can(const std::string& pathOrUrl, HttpReply reply) {
    std::lock_guard<std::mutex> hold(lock);
    canned[pathOrUrl] = std::move(reply);
  }
  void Uncan(const std::string& pathOrUrl) {
    std::lock_guard<std::mutex> hold(lock);
    canned.erase(pathOrUrl);
  }
  // Empty models, nothing canned, nothing seen.
  void Reset() {
    api.Clear();
    cloud.Clear();
    std::lock_guard<std::mutex> hold(lock);
    canned.clear();
    seen.clear();
  }
  void SetAddress(std::string a) {
    std::lock_guard<std::mutex> hold(lock);
    address = std::move(a);
  }
  std::vector<SeenExchange> Seen() const {
    std::lock_guard<std::mutex> hold(lock);
    return seen;
  }
  void Forget() {
    std::lock_guard<std::mutex> hold(lock);
    seen.clear();
  }
  size_t Count(const std::string& path) const {
    size_t n = 0;
    for (const auto& s : Seen()) n += s.path == path;
    return n;
  }

  fakes::DnspodModel api{kMemoryToken};
  fakes::CloudModel cloud{kMemorySecretId, kMemorySecretKey};
  std::string cloudWhy;   // what the cloud model last found wrong
  std::string cloudDate;  // the Date header of the cloud's replies

 private:
  HttpReply answerCloud(const HttpRequest& request) {
    fakes::CloudRequest r{{{"host", "cloud.test"}, {"content-type", request.contentType}},
                          request.body.value_or("")};
    for (const std::string& line : request.headers) {
      std::string name = line.substr(0, line.find(':'));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[name] = line.substr(line.find(':') + 2);
    }
    HttpReply reply;
    {
      std::lock_guard<std::mutex> hold(lock);
      seen.push_back({r.headers["x-tc-action"], request, {}});
      if (auto it = canned.find(r.headers["x-tc-action"]); it != canned.end()) return it->second;
    }
    reply.status = 200;
    reply.body = cloud.Answer(r, cloudWhy);
    reply.date = cloudDate;
    return reply;
  }

  HttpReply answer(const HttpRequest& request) {
    if (request.url.starts_with(kMemoryCloud)) return answerCloud(request);
    std::string origin = kMemoryOrigin;
    bool isApi = request.url.starts_with(origin);
    std::string key = isApi ? request.url.substr(origin.size()) : request.url;
    fakes::FormMap form = request.body ? fakes::ParseForm(*request.body) : fakes::FormMap{};
    HttpReply reply;
    bool fromModel = false;
    {
      std::lock_guard<std::mutex> hold(lock);
      seen.push_back({key, request, form});
      if (auto it = canned.find(key); it != canned.end()) {
        reply = it->second;
      } else if (!isApi) {
        reply.body = address + "\n";
        reply.status = 200;
      } else {
        fromModel = true;
      }
    }
    if (fromModel) {
      int status = 200;
      reply.body = api.Answer(key, form, status);
      reply.status = status;
    }
    if (!reply.error && reply.body.size() > request.maxBody) {
      reply.error = Error{"Post \"" + request.url + "\": body longer than " +
                          std::to_string(request.maxBody) + " bytes"};
    }
    return reply;
  }

  mutable std::mutex lock;
  std::map<std::string, HttpReply> canned;
  std::vector<SeenExchange> seen;
  std::string address = "203.0.113.7";
};

}  // namespace velto
