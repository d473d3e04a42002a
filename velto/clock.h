// The two clocks: the monotonic one that waits, backs off and holds, and the wall clock that
// only ever shows a time to people.
#pragma once

#include <chrono>
#include <functional>

namespace velto {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

struct Clocks {
  std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<WallTime()> wall = [] { return std::chrono::system_clock::now(); };
};

}  // namespace velto
