// Peak and retained memory of one large Record.List reply, decoded and kept the way the
// client does it, on a worker thread as in the daemon.
//
//   reply_memory realistic|full|empty [token|cloud]
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "bench/memory.h"
#include "fakes/dnspod_model.h"
#include "velto/cloud/tencentcloud.h"
#include "velto/dnspod/dnspod.h"
#include "velto/process/startup.h"

namespace {

// "realistic": about 16 MB of records of a realistic size, the wanted one last; "full": the
// 3,000 records DNSPod sends at most; "empty": 5.6 million empty records.
std::string cloudRecord(const velto::fakes::FakeRecord& r) {
  return "{\"RecordId\":" + r.id + ",\"Value\":\"" + r.value +
         "\",\"Status\":\"ENABLE\",\"UpdatedOn\":\"2026-12-16 12:00:00\",\"Name\":\"" + r.name +
         "\",\"Line\":\"" + r.line + "\",\"LineId\":\"0\",\"Type\":\"" + r.type +
         "\",\"Weight\":null,\"MonitorStatus\":\"\",\"Remark\":\"\",\"TTL\":" + r.ttl +
         ",\"MX\":0,\"DefaultNS\":false}";
}

std::string reply(const std::string& kind, bool cloud) {
  if (kind == "empty") {
    std::string body = cloud ? R"({"Response":{"RequestId":"r","RecordList":[)"
                             : R"({"status":{"code":"1"},"records":[)";
    body.reserve(17'000'000);
    for (int i = 0; i < 5'600'000; ++i) body += i ? ",{}" : "{}";
    return body + (cloud ? "]}}" : "]}");
  }
  std::vector<velto::fakes::FakeRecord> records;
  int count = kind == "full" ? 2'999 : 53'000;
  for (int i = 0; i < count; ++i) {  // about 300 bytes each, as DNSPod writes them
    std::string id = std::to_string(100000 + i);
    records.push_back({id, "host" + id, "A", "198.51.100.4", "默认", "0", "600"});
  }
  records.push_back({"7", "home", "A", "198.51.100.4"});
  if (!cloud) return velto::fakes::RecordListJson(records);
  std::string body = R"({"Response":{"RequestId":"r","RecordList":[)";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) body += ',';
    body += cloudRecord(records[i]);
  }
  return body + "]}}";
}

long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind = argc < 2 ? "realistic" : argv[1];
  bool cloud = argc >= 3 && std::string(argv[2]) == "cloud";
  velto::KeepMallocSmall();                                       // as velto's main does
  double dirtyBefore = velto::bench::PrivateDirty() / 1048576.0;  // before the reply exists
  std::string body = reply(kind, cloud);
  velto::HttpReply canned;
  canned.body = body;
  body.clear();
  body.shrink_to_fit();
  long peakBefore = peakKiB();
  auto started = std::chrono::steady_clock::now();
  std::string outcome;
  double seconds = 0;
  // The worker stays while the figures are read, as the daemon's idle workers do, with what
  // they keep per thread.
  std::mutex lock;
  std::condition_variable changed;
  bool done = false, measured = false;
  velto::Transport transport = [&](const velto::HttpRequest&) { return canned; };
  velto::DNSPod client("1,t", transport, "https://dnsapi.test");
  velto::TencentCloud cloudClient("AKIDbench", "bench-key", transport, "https://cloud.test");
  std::thread worker([&] {
    auto error = cloud ? cloudClient.FindRecord("example.org", "home", "A").error
                       : client.SetDdnsRecord("example.org", "home", "198.51.100.4");
    outcome = error ? error->message : "decoded";
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::unique_lock<std::mutex> hold(lock);
    done = true;
    changed.notify_all();
    changed.wait(hold, [&] { return measured; });
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return done; });
  }
  canned.body.clear();
  canned.body.shrink_to_fit();  // the reply itself is gone; what stays is the client's
  std::printf("%s %s reply: %s in %.2f s; peak RSS +%.0f MiB; Private_Dirty retained +%.2f MiB\n",
              cloud ? "API 3.0" : "token API", kind.c_str(), outcome.c_str(), seconds,
              (peakKiB() - peakBefore) / 1024.0,
              velto::bench::PrivateDirty() / 1048576.0 - dirtyBefore);
  {
    std::lock_guard<std::mutex> hold(lock);
    measured = true;
    changed.notify_all();
  }
  worker.join();
}
