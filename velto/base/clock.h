// The one clock seam: the monotonic clock that waits, backs off and holds, the wall clock that
// stamps log lines and signatures, and how the schedule sleeps. Run, ticker, logger and signer
// all take it, so a test moves every one of them together.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velto {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

struct Clocks {
  std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<WallTime()> wall = [] { return std::chrono::system_clock::now(); };
  std::function<void(SteadyTime)> sleepUntil = [](SteadyTime when) {
    std::this_thread::sleep_until(when);
  };
};

}  // namespace velto
