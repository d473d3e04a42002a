#include "velto/run.h"

namespace velto {

std::string PublishedAddress::Get() const {
  std::lock_guard<std::mutex> hold(lock);
  return value;
}

void PublishedAddress::Set(const std::string& address) {
  std::lock_guard<std::mutex> hold(lock);
  value = address;
}

namespace {

constexpr std::string_view kNoChange = "公网IP：%s，没有变化\n";
constexpr std::string_view kFailed = "公网IP：%s，域名记录：%s.%s，刷新失败\n";
constexpr std::string_view kSucceeded = "公网IP：%s，域名记录：%s.%s，刷新成功\n";

}  // namespace

void UpdateDdnsRecords(const Provider& provider, const Config& config, const Probe& probe,
                       Logger& log, RunState& state) {
  AddressReply probed = probe();
  if (probed.error) return;  // the next tick tries again
  const std::string& address = probed.address;
  if (address == state.lastPublicNetworkIp.Get()) {
    log.Print(Substitute(kNoChange, {address}));
    return;
  }
  for (const DomainConfig& d : config.DomainList) {
    if (MakeRecordHold(provider, d, "A", address)) {
      log.Print(Substitute(kFailed, {address, d.Prefix, d.Domain}));
      continue;
    }
    log.Print(Substitute(kSucceeded, {address, d.Prefix, d.Domain}));
    state.lastPublicNetworkIp.Set(address);
  }
}

}  // namespace velto
