// The three log lines, and a logger that collects them without their timestamps.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "velto/text/log.h"

namespace velto {

inline std::string succeeded(const std::string& ip, const std::string& name) {
  return "公网IP：" + ip + "，域名记录：" + name + "，刷新成功\n";
}
inline std::string failed(const std::string& ip, const std::string& name) {
  return "公网IP：" + ip + "，域名记录：" + name + "，刷新失败\n";
}
inline std::string unchanged(const std::string& ip) { return "公网IP：" + ip + "，没有变化\n"; }

// Clocks whose wall clock stands still at 2026/01/02 03:04:05 UTC.
inline Clocks fixedWall() {
  Clocks c;
  c.wall = [] { return std::chrono::system_clock::from_time_t(1767323045); };
  return c;
}

// Log lines as written, less their "YYYY/MM/DD HH:MM:SS " prefix, which is checked here.
struct CollectedLines {
  Logger logger{[this](std::string_view line) { add(line); }, fixedWall()};

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return std::exchange(lines, {});
  }

 private:
  void add(std::string_view line) {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(line.size() > 20 ? line[4] : 0, '/') << line;
    lines.emplace_back(line.substr(20));
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

}  // namespace velto
