#include "velto/base/probe.h"

#ifdef VELTO_PROBES

#include <mutex>

namespace velto::probe {
namespace {

// The probe build's one table: every mark of every thread.
std::mutex& lock() {
  static std::mutex m;
  return m;
}
std::map<std::string, unsigned long>& table() {
  static std::map<std::string, unsigned long> t;
  return t;
}

}  // namespace

void Mark(const char* name) {
  std::lock_guard<std::mutex> hold(lock());
  table()[name]++;
}

std::map<std::string, unsigned long> Marks() {
  std::lock_guard<std::mutex> hold(lock());
  return table();
}

void Clear() {
  std::lock_guard<std::mutex> hold(lock());
  table().clear();
}

}  // namespace velto::probe

#endif
